#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// An editable single-line text owned by the window state; the header bar's fields show and edit it.
class TextInput : public QObject {
    Q_OBJECT
public:
    explicit TextInput(QString text = {}, QObject *parent = nullptr) : QObject(parent), m_text(std::move(text)) {}
    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// A keyboard-focus handle: the view gives the focus to the list it is bound to when asked.
class FocusHandle : public QObject {
    Q_OBJECT
public:
    explicit FocusHandle(QString label, QObject *parent = nullptr) : QObject(parent), m_label(std::move(label)) {}
    const QString &label() const { return m_label; }
    bool hasFocus() const { return m_hasFocus; }
    void setHasFocus(bool yes) { m_hasFocus = yes; }  // told by the view
    void requestFocus() { emit focusRequested(); }

signals:
    void focusRequested();

private:
    QString m_label;
    bool m_hasFocus = false;
};

// A scroll position owned by the state, so that redraws keep it.
class ScrollPosition : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value = 0;
};

// A set of texts that remembers the order in which they were added.
class OrderedTextSet {
public:
    bool contains(const QString &s) const { return m_index.contains(s); }
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }
    const QStringList &items() const { return m_items; }
    void insert(const QString &s)
    {
        if (!m_index.contains(s)) {
            m_index.insert(s);
            m_items.append(s);
        }
    }
    void remove(const QString &s)
    {
        if (m_index.remove(s))
            m_items.removeOne(s);
    }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }
    bool operator==(const OrderedTextSet &o) const { return m_items == o.m_items; }

private:
    QStringList m_items;
    QSet<QString> m_index;
};
