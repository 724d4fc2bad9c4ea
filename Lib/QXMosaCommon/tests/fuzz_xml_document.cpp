// Fuzzes the flat XML document's lookups and escaping, and the tokenizer, on any text.
#include "QXMosaXml.h"
#include "StringTokenizer.h"
#include "URLDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first line names the tag and item tag ("tag,item"), the rest is the document.
    const std::size_t nl = text.find('\n');
    const std::string head = nl == std::string::npos ? text : text.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    QXMosa::StringTokenizer tokens(head, ",");
    const std::string tag = URLDecoder::decode(tokens.nextToken());
    const std::string item = URLDecoder::decode(tokens.nextToken());
    QXMosaXml xml(body);
    xml.GetElement<std::string>(tag.c_str());
    xml.GetElement<int>(tag.c_str());
    xml.GetElement<float>(tag.c_str());
    xml.GetArrayElement(tag.c_str(), item.c_str());
    xml.SetElement<const std::string&>(tag.c_str(), body);
    std::string copy = body;
    QXMosaXml::EncodeSafeXmlString(copy);
    QXMosaXml::DecodeSafeXmlString(copy);
    if (body.find('\0') == std::string::npos && copy != body && body.find("\xC2\xA0") == std::string::npos)
        __builtin_trap(); // decoding an encoded text gives it back
    return 0;
}
