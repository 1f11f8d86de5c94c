/*
 * Walks a folder tree depth first and calls the caller's steps along the way. walkFolders() keeps
 * its own stack of frames instead of recursing, and gets names and paths from a FolderSource;
 * LocalFolders is the one for the local disk. A folder is entered, listed, worked through entry by
 * entry and then left, so leave runs after everything inside has been handled.
 */
#include "folder_walk.h"

#include "base/errors.h"
#include "base/limits.h"
#include "base/sftp_names.h"
#include "platform/local_paths.h"

#include <vector>

QString LocalFolders::join(const QString &folder, const QString &name) const
{
    return localpaths::join(folder, name);
}

QCoro::Task<QList<WalkEntry>> LocalFolders::list(QString folder)
{
    // No value means the folder could not be read, which is an error; an empty folder gives an
    // empty list.
    const std::optional<QList<localpaths::Child>> children = localpaths::children(folder);
    if (!children)
        throw AppError(QStringLiteral("Could not read the folder \"%1\"").arg(sftpnames::display(folder)));
    QList<WalkEntry> entries;
    entries.reserve(children->size());
    for (const localpaths::Child &child : *children)
        entries.append(
            WalkEntry{child.name, child.status.isDir, child.status.isFile, child.status.isLink, child.status.size});
    co_return entries;
}

// The source is held by reference and must live until the task ends. When goOn turns false the
// walk returns at once, without calling leave for folders still open.
QCoro::Task<void> walkFolders(FolderSource &source, WalkFolder start, WalkSteps steps)
{
    const auto goOn = [&steps] { return !steps.goOn || steps.goOn(); };
    struct Frame {
        WalkFolder folder;
        qsizetype next = -1;  // -1: not read yet
    };
    // Only this task changes the stack, and never while a step awaits: a step may hold on to its
    // folder.
    std::vector<Frame> stack;
    stack.push_back({std::move(start), -1});
    while (!stack.empty()) {
        if (stack.back().next < 0) {
            WalkFolder &folder = stack.back().folder;
            try {
                // Checked before the folder is entered or listed, so a tree nested too deep ends
                // in an error rather than an endless descent.
                if (folder.depth > limits::MaxFolderDepth)
                    throw limits::tooDeep(folder.path);
                if (steps.enter) {
                    auto entering = steps.enter(folder);
                    const bool open = co_await std::move(entering);
                    if (!goOn())
                        co_return;
                    // A refused folder is dropped unread, and leave is not called for it.
                    if (!open) {
                        stack.pop_back();
                        continue;
                    }
                }
                auto listing = source.list(folder.path);
                QList<WalkEntry> entries = co_await std::move(listing);
                if (!goOn())
                    co_return;
                folder.entries = std::move(entries);
                if (steps.listed)
                    steps.listed(folder);
            } catch (...) {
                // Reached for failures in entering or listing, and for too great a depth; errors
                // from entry and leave steps go straight to the caller. The exception is passed on
                // in both cases and ends the walk.
                if (steps.failed)
                    steps.failed(folder, std::current_exception());
                throw;
            }
            // Marks the folder as read; the next round starts on its first entry.
            stack.back().next = 0;
            continue;
        }
        Frame &frame = stack.back();
        if (frame.next == frame.folder.entries.size()) {
            // Moved out before the pop destroys the frame, so the leave step can use the folder
            // while it awaits.
            const WalkFolder done = std::move(frame.folder);
            stack.pop_back();
            if (steps.leave) {
                auto leaving = steps.leave(done);
                co_await std::move(leaving);
                if (!goOn())
                    co_return;
            }
            continue;
        }
        const WalkEntry entry = frame.folder.entries.at(frame.next++);
        // A link to a folder is not followed but handled as a plain entry below, which keeps link
        // cycles from trapping the walk.
        if (entry.isDir && !entry.isLink) {
            QString target = steps.descend ? steps.descend(frame.folder, entry) : QString();
            // The child is complete before the push, which may move the stack's storage and leave
            // frame dangling. The loop then takes up the child first and returns to this folder at
            // its advanced next.
            WalkFolder child(source.join(frame.folder.path, entry.name), std::move(target), frame.folder.depth + 1);
            stack.push_back({std::move(child), -1});
            continue;
        }
        if (steps.entry) {
            auto doing = steps.entry(frame.folder, entry, source.join(frame.folder.path, entry.name));
            co_await std::move(doing);
            if (!goOn())
                co_return;
        }
    }
}
