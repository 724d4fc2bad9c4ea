// Property lists in their XML form, read and written without libplist's trees: a saved job list runs
// to tens of megabytes, and libplist takes seconds to build, copy and free a tree of it. The text
// written is byte for byte libplist's for the same values, and text read means what libplist reads
// in it; text that libplist reads in an odd way (numbers in octal, dates out of range, a key after a
// key, markup after the root) is refused rather than read otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QXMosa {

// A value of a property list.
struct PlistValue
{
    enum Type : unsigned char { kString, kInteger, kReal, kBoolean, kDate, kData, kArray, kDict };

    static PlistValue Dict() { return OfType(kDict); }
    static PlistValue OfType(Type type);

    // Dictionary: the value under key; null when absent.
    const PlistValue* Find(const std::string& key) const;
    // Dictionary: sets key to value, in the key's place when present (as libplist does), else at the end.
    void Set(const std::string& key, PlistValue value);
    // Dictionary: removes key and its value.
    void Remove(const std::string& key);

    Type type = kString;
    bool boolean = false;          // boolean: its value
    bool wide = false;             // integer: above the signed 64-bit range, written unsigned
    uint64_t integer = 0;          // integer: its two's-complement bits
    double real = 0;               // real; date: seconds since 2001-01-01 00:00:00 UTC
    std::string text;              // string; data: its bytes
    std::vector<std::string> keys; // dictionary: one key per item, in order
    std::vector<PlistValue> items; // array: its items; dictionary: the keys' values
};

bool operator==(const PlistValue& a, const PlistValue& b);
inline bool operator!=(const PlistValue& a, const PlistValue& b)
{
    return !(a == b);
}

// What reading one text may cost at most.
struct PlistBounds
{
    std::size_t items; // elements, keys included
    std::size_t keys;  // keys of one dictionary
    int nesting;       // element nesting, <plist> and the leaves included
};

// Reads an XML property list one value at a time, so that a caller takes what it needs without
// building a tree. Next moves to the root, then to each item of the innermost open container; Enter
// opens the container just met (one not entered is passed over). Text that is no property list, or
// one past the bounds, fails the read: Next answers false and Failed true from then on.
class PlistXmlReader
{
public:
    PlistXmlReader(const char* text, std::size_t size, const PlistBounds& bounds);

    // Moves to the root value, else to the next item of the innermost open container; false at the
    // container's end (which closes it), after the root when nothing is open, and on failure.
    bool Next();
    // The value just met: its type, its key in a dictionary, and its content when it is no container.
    PlistValue::Type Type() const { return value_.type; }
    const std::string& Key() const { return key_; }
    PlistValue& Value() { return value_; }
    // Opens the container just met.
    void Enter();
    // Reads the value just met whole, a container with every item; false on failure.
    bool Read(PlistValue& value);
    // After the root value and the containers entered: true when the document ends there properly.
    bool Finish();
    bool Failed() const { return failed_; }
    // The elements met so far, keys included.
    std::size_t Items() const { return items_; }
    // The most elements the text may have met from here on (counted from its start, as Items): a
    // reader may hold a part of the text to a tighter bound than the whole.
    void SetItemBound(std::size_t items) { bounds_.items = items; }

private:
    struct Frame
    {
        bool dict;        // a dictionary, else an array
        bool closed;      // written as an empty element: it has no items
        std::size_t keys; // keys met so far
    };
    bool Fail();
    bool Step();
    bool Prolog();
    // Passes over white space, comments and processing instructions (and document types in the
    // prolog); false when one never ends.
    bool SkipMisc(bool prolog = false);
    bool StartTag(std::string& name, bool& empty);
    bool EndTag(const char* name);
    bool ElementStart();
    bool ValueStart();
    bool KeyElement();
    bool Text(const char* name, std::string& out);
    bool Plain(const char* name, bool empty, std::string& out);
    bool Scalar(const std::string& name, bool empty);
    void SkipPending();

    const char* text_;
    std::size_t size_;
    std::size_t at_ = 0;
    PlistBounds bounds_;
    std::size_t items_ = 0;
    std::vector<Frame> open_;
    bool started_ = false;
    bool rootMet_ = false;
    bool pending_ = false;      // the value met is a container not yet entered
    bool pendingEmpty_ = false; // ... written as an empty element
    bool failed_ = false;
    std::string key_;
    PlistValue value_;
    std::string name_;  // the last tag's name
    std::string plain_; // the content of a value that is no text
};

// libplist's XML head (declaration, document type, "<plist version="1.0">" and a line end) and tail.
extern const char* const kPlistXmlHead;
extern const char* const kPlistXmlTail;

// Appends value as libplist writes it at depth levels of indentation (one tab each), line end
// included; a key as libplist writes it in a dictionary at depth - 1.
void AppendPlistXml(std::string& out, const PlistValue& value, int depth);
void AppendPlistXmlKey(std::string& out, const std::string& key, int depth);
void AppendPlistXmlString(std::string& out, const std::string& text, int depth);
// A whole document with value as its root.
std::string PlistXmlDocument(const PlistValue& root);

} // namespace QXMosa
