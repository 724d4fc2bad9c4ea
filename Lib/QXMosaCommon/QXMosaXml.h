// A flat XML-like document kept as one text: <payload> holding elements accessed by tag name.
#pragma once

#include <deque>
#include <sstream>
#include <string>
#include <vector>

class QXMosaXml
{
public:
    static constexpr const char* kPayloadTag = "payload";

    QXMosaXml() = default;
    explicit QXMosaXml(const char* text);
    explicit QXMosaXml(std::string& text);
    explicit QXMosaXml(const std::stringstream& stream);
    QXMosaXml(const QXMosaXml& other);
    QXMosaXml& operator=(const QXMosaXml& other);

    void Clear();
    std::string xmlString() const { return stream_.str(); }

    // Appends <tag>value</tag> before the closing root tag.
    template <class T> void SetElement(const char* tag, T value);
    // Appends <tag><item>..</item>...</tag>.
    void SetArrayElement(const char* tag, std::vector<std::string>& items, const char* itemTag);
    // The content of the first element with the tag; the missing value (empty text, 0) otherwise.
    template <class T> T GetElement(const char* tag) const;
    // The items of a list element, last item first; stops at the first empty item.
    std::deque<std::string> GetArrayElement(const char* tag, const char* itemTag) const;

    void WriteXML(const char* path) const;
    static QXMosaXml ReadXML(const char* path);

    static std::string& EncodeSafeXmlString(std::string& text);
    static std::string& DecodeSafeXmlString(std::string& text);

private:
    void AppendElement(const std::string& body);
    bool FindContent(const char* tag, std::string& content) const;

    std::stringstream stream_; // its whole buffer is the document text
};

extern template void QXMosaXml::SetElement<const std::string&>(const char*, const std::string&);
extern template void QXMosaXml::SetElement<const char*>(const char*, const char*);
extern template void QXMosaXml::SetElement<char*>(const char*, char*);
extern template void QXMosaXml::SetElement<const int&>(const char*, const int&);
extern template void QXMosaXml::SetElement<int>(const char*, int);
extern template void QXMosaXml::SetElement<long>(const char*, long);
extern template void QXMosaXml::SetElement<unsigned int>(const char*, unsigned int);
extern template std::string QXMosaXml::GetElement<std::string>(const char*) const;
extern template int QXMosaXml::GetElement<int>(const char*) const;
extern template long QXMosaXml::GetElement<long>(const char*) const;
extern template float QXMosaXml::GetElement<float>(const char*) const;
extern template unsigned long QXMosaXml::GetElement<unsigned long>(const char*) const;
extern template unsigned int QXMosaXml::GetElement<unsigned int>(const char*) const;
