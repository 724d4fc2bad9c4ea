// Flat XML document: element access by substring search in one text.
#include "QXMosaXml.h"

#include "SafeFile.h"
#include "StdUtil.h"

#include <cstdio>

namespace {

std::string OpeningTag(const std::string& name)
{
    return "<" + name + ">";
}

std::string ClosingTag(const std::string& name)
{
    return "</" + name + ">";
}

// Value initialization gives 0 for the numeric types and an empty string for std::string; this is
// also what a missing element reads as.
template <class T> T InitValue()
{
    return T();
}

// Extraction skips leading white space and stops at the first character that does not fit: as an
// int, "12abc" gives 12 and "abc" gives 0.
template <class T> T ConvertString(const std::string& content)
{
    std::istringstream in(content);
    T value = InitValue<T>();
    in >> value;
    // On overflow the stream stores the nearest limit and sets the fail state, so this check makes
    // an out-of-range number read as 0 rather than as that limit.
    if (in.fail())
        return InitValue<T>();
    return value;
}

// Returned whole, because stream extraction would stop at the first white space and turn "a b"
// into "a".
template <> std::string ConvertString<std::string>(const std::string& content)
{
    return content;
}

// Finds the content of the first element with the tag: from the first opening tag to the first
// closing tag of the text (searched from the start), or to the end of the text.
bool Content(const std::string& text, const std::string& tag, std::string& content)
{
    const std::string open = OpeningTag(tag);
    const std::size_t at = text.find(open);
    if (at == std::string::npos)
        return false;
    const std::size_t start = at + open.size();
    const std::size_t close = text.find(ClosingTag(tag));
    // An empty element counts as not found: in "<a></a>" both start and close are 3. Callers
    // therefore get the default value, just as for an absent tag.
    if (close == start)
        return false;
    if (close == std::string::npos || close < start)
        content = text.substr(start);
    else
        content = text.substr(start, close - start);
    return true;
}

template <class T> void AppendValue(std::ostream& out, const T& value)
{
    out << value;
}

// Streaming a null char pointer is undefined, so null writes nothing and SetElement produces an
// empty element.
void AppendValue(std::ostream& out, const char* value)
{
    if (value)
        out << value;
}

// Without this overload a char* would match the template exactly and miss the null check above.
void AppendValue(std::ostream& out, char* value)
{
    AppendValue(out, static_cast<const char*>(value));
}

} // namespace

QXMosaXml::QXMosaXml(const char* text)
{
    // A string stream cannot take a null pointer as its text, so null becomes an empty document.
    stream_.str(text ? text : "");
}

QXMosaXml::QXMosaXml(std::string& text)
{
    stream_.str(text);
}

QXMosaXml::QXMosaXml(const std::stringstream& stream)
{
    stream_.str(stream.str());
}

QXMosaXml::QXMosaXml(const QXMosaXml& other)
{
    stream_.str(other.stream_.str());
}

QXMosaXml& QXMosaXml::operator=(const QXMosaXml& other)
{
    if (this != &other) {
        stream_.str(other.stream_.str());
        // Setting the text does not reset the stream's error and end flags; they need clearing
        // separately.
        stream_.clear();
    }
    return *this;
}

void QXMosaXml::Clear()
{
    stream_.str(std::string());
    stream_.clear();
}

// Adds body as the last child of the root by cutting the text at the first closing root tag and
// writing that tag again. With a root R, "<R><a>1</a></R>" and "<b>2</b>" give
// "<R><a>1</a><b>2</b></R>". Whatever followed the closing tag is dropped, and each call copies
// the whole text.
void QXMosaXml::AppendElement(const std::string& body)
{
    const std::string text = stream_.str();
    const std::string closeRoot = ClosingTag(kPayloadTag);
    std::string out;
    if (text.empty()) {
        out = OpeningTag(kPayloadTag);
    } else {
        const std::size_t end = text.find(closeRoot);
        // A text without the closing root tag is kept whole and gains the tag below.
        out = end == std::string::npos ? text : text.substr(0, end);
    }
    out += body;
    out += closeRoot;
    stream_.str(out);
    stream_.clear();
}

// Appends and never replaces: after setting the same tag twice, GetElement still finds the first
// one. The value is written as it stands, so text with markup characters has to go through
// EncodeSafeXmlString beforehand.
template <class T> void QXMosaXml::SetElement(const char* tag, T value)
{
    const std::string name(tag ? tag : "");
    std::ostringstream body;
    body << OpeningTag(name);
    AppendValue(body, value);
    body << ClosingTag(name);
    AppendElement(body.str());
}

void QXMosaXml::SetArrayElement(const char* tag, std::vector<std::string>& items, const char* itemTag)
{
    const std::string name(tag ? tag : "");
    const std::string item(itemTag ? itemTag : "");
    std::string body = OpeningTag(name);
    for (const std::string& value : items)
        body += OpeningTag(item) + value + ClosingTag(item);
    body += ClosingTag(name);
    AppendElement(body);
}

bool QXMosaXml::FindContent(const char* tag, std::string& content) const
{
    return Content(stream_.str(), tag ? tag : "", content);
}

// A missing element, an empty one and one that does not convert all give the default, so a numeric
// caller cannot tell them from a stored 0.
template <class T> T QXMosaXml::GetElement(const char* tag) const
{
    std::string content;
    if (!FindContent(tag, content))
        return InitValue<T>();
    return ConvertString<T>(content);
}

std::deque<std::string> QXMosaXml::GetArrayElement(const char* tag, const char* itemTag) const
{
    std::deque<std::string> items;
    std::string content;
    if (!FindContent(tag, content) || content.empty())
        return items;
    const std::string open = OpeningTag(itemTag ? itemTag : "");
    const std::string close = ClosingTag(itemTag ? itemTag : "");
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = content.find(open, pos);
        const std::size_t end = content.find(close, pos);
        if (at == std::string::npos || end == std::string::npos)
            break;
        const std::size_t start = at + open.size();
        if (end <= start)
            break; // an empty item (or a closing tag before the opening one) ends the list
        // Adding at the front reverses the order: "<i>a</i><i>b</i>" comes back as b, a. A caller
        // that wants the order given to SetArrayElement walks the result from the back.
        items.push_front(content.substr(start, end - start));
        pos = end + close.size();
    }
    return items;
}

void QXMosaXml::WriteXML(const char* path) const
{
    if (!path)
        return;
    QXMosa::SafeFile::Output out;
    if (!out.Open(path) || !out.Stream())
        return;
    const std::string text = stream_.str();
    // Commit runs only after the whole text was accepted, so a short write does not replace the
    // destination. The caller is not told of a failure.
    if (std::fwrite(text.data(), 1, text.size(), out.Stream()) == text.size())
        out.Commit();
}

QXMosaXml QXMosaXml::ReadXML(const char* path)
{
    if (!path)
        return QXMosaXml();
    std::FILE* in = QXMosa::SafeFile::OpenInputStream(path);
    if (!in)
        return QXMosaXml();
    // The lines without their line ends.
    std::string text;
    // An int keeps EOF distinct from a byte of value 0xFF.
    int c;
    while ((c = std::getc(in)) != EOF)
        if (c != '\n')
            text += static_cast<char>(c);
    std::fclose(in);
    // The document ends at the first NUL byte; whatever follows it in the file is ignored.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return QXMosaXml(text);
}

namespace {

// Replaces each pair's first text by its second, one pair after the other, in order.
template <std::size_t N> std::string& ReplaceInOrder(std::string& text, const char* const (&pairs)[N][2])
{
    // Each pass works on the result of the one before, which is why the order of the tables
    // matters.
    for (const auto& pair : pairs)
        QXMosa::StdUtil::StringReplace(text, pair[0], pair[1]);
    return text;
}

// "&" first, so the references written later are not escaped again.
const char* const kEncodePairs[][2] = {
    {"&", "&amp;"},  {">", "&gt;"},   {"<", "&lt;"},   {"\"", "&quot;"},
    {"'", "&apos;"}, {"\r", "&#xA;"}, {" ", "&#160;"},
};
// "&amp;" last, so a text that held the characters of a reference comes back as those characters.
const char* const kDecodePairs[][2] = {
    {"&gt;", ">"},   {"&lt;", "<"},   {"&quot;", "\""},  {"&apos;", "'"},
    {"&#160;", " "}, {"&#xA;", "\r"}, {"\xC2\xA0", " "}, {"&amp;", "&"},
};

} // namespace

// Changes text in place and returns the same object. "a & b" first becomes "a &amp; b" and then,
// spaces last, "a&#160;&amp;&#160;b".
std::string& QXMosaXml::EncodeSafeXmlString(std::string& text)
{
    return ReplaceInOrder(text, kEncodePairs);
}

// For "&amp;lt;" the "&lt;" pass finds nothing and the last pass leaves "&lt;", the characters
// that were encoded. A UTF-8 no-break space also becomes a plain space.
std::string& QXMosaXml::DecodeSafeXmlString(std::string& text)
{
    return ReplaceInOrder(text, kDecodePairs);
}

// The member templates are defined in this file, so other files can link only against the types
// listed here; a new value type needs its own line.
template void QXMosaXml::SetElement<const std::string&>(const char*, const std::string&);
template void QXMosaXml::SetElement<const char*>(const char*, const char*);
template void QXMosaXml::SetElement<char*>(const char*, char*);
template void QXMosaXml::SetElement<const int&>(const char*, const int&);
template void QXMosaXml::SetElement<int>(const char*, int);
template void QXMosaXml::SetElement<long>(const char*, long);
template void QXMosaXml::SetElement<unsigned int>(const char*, unsigned int);
template std::string QXMosaXml::GetElement<std::string>(const char*) const;
template int QXMosaXml::GetElement<int>(const char*) const;
template long QXMosaXml::GetElement<long>(const char*) const;
template float QXMosaXml::GetElement<float>(const char*) const;
template unsigned long QXMosaXml::GetElement<unsigned long>(const char*) const;
template unsigned int QXMosaXml::GetElement<unsigned int>(const char*) const;
