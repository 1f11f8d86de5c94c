/*
 * Converts names between a server's bytes and QString so that encode() gives back the bytes
 * decode() was given. decode() keeps valid UTF-8 as text and turns each byte that validSequence()
 * refuses into one code unit from 0xDC80 to 0xDCFF; encode() turns such a unit back into its byte.
 * display() makes an escaped form for the screen, which encode() does not undo. The functions
 * share no state but the RawBase mapping, so a change to it must reach both directions.
 */
#include "base/sftp_names.h"

namespace sftpnames {

namespace {

// Byte 0x80 maps to 0xDC80 and 0xFF to 0xDCFF, so 0xE9 becomes 0xDCE9.
constexpr char16_t RawBase = 0xDC80;

bool isRaw(char16_t u)
{
    return u >= RawBase && u <= RawBase + 0x7F;
}

// The embeddings, overrides and isolates: their effect runs on over the characters after them.
bool isBidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The length of the valid UTF-8 sequence at p, or 0 when it is not one.
int validSequence(const unsigned char *p, qsizetype left, char32_t &out)
{
    // Read before left is checked, so the caller must have at least one byte; out is written only
    // on success.
    const unsigned char b = p[0];
    int n;
    char32_t cp;
    char32_t min;
    if (b < 0x80)
        return out = b, 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, cp = b & 0x07, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the name is invalid; without this the loop would read past
    // the data.
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min catches overlong forms: 0xE0 0x80 0x80 gives 0, below 0x800. Encoded surrogates are
    // refused too, as their units would clash with the raw ones.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return n;
}

}  // namespace

QString decode(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    // Most names and paths are ASCII: those are converted in one go.
    qsizetype i = 0;
    while (i < size && p[i] < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(data, size);
    QString out;
    out.reserve(size);
    out.append(QLatin1String(data, i));
    while (i < size) {
        char32_t cp = 0;
        const int n = validSequence(p + i, size - i, cp);
        if (n == 0) {
            // Only one byte is given up, so a valid sequence starting right after it is still
            // recognised.
            out += QChar(char16_t(RawBase + (p[i] - 0x80)));
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            out += QChar(char16_t(cp));
        } else {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        }
        i += n;
    }
    return out;
}

QByteArray encode(const QString &name)
{
    const qsizetype size = name.size();
    const QChar *units = name.constData();
    qsizetype i = 0;
    while (i < size && units[i].unicode() < 0x80)
        ++i;
    if (i == size)
        return name.toLatin1();
    QByteArray out;
    out.reserve(size + 8);
    for (qsizetype k = 0; k < i; ++k)
        out += char(units[k].unicode());
    for (; i < size; ++i) {
        const char16_t u = name.at(i).unicode();
        char32_t cp = u;
        // Tested before the surrogate cases, since a raw unit is itself a low surrogate and would
        // become U+FFFD. The low half of a real pair does not get here: its high half consumes it
        // below.
        if (isRaw(u)) {
            out += char(0x80 + (u - RawBase));
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, name.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC, for example, becomes 0xE2 0x82 0xAC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

int rawByte(QChar c)
{
    return isRaw(c.unicode()) ? 0x80 + (c.unicode() - RawBase) : -1;
}

bool hasRawBytes(const QString &name)
{
    for (QChar c : name)
        if (isRaw(c.unicode()))
            return true;
    return false;
}

QString display(const QString &name)
{
    QString out;
    out.reserve(name.size());
    const auto hex = [](uint v) {
        return QStringLiteral("\\x") + QString::number(v, 16).toUpper().rightJustified(2, u'0');
    };
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (isRaw(u))
            out += hex(0x80 + (u - RawBase));
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u < 0x20 || u == 0x7F)
            out += hex(u);
        else if (isBidiControl(u))  // would reorder what follows, so a name could show reversed
            out += QStringLiteral("\\u") + QString::number(u, 16).toUpper();
        else
            out += c;
    }
    return out;
}

}  // namespace sftpnames
