// Model-data kit: turns a readable model description (JSON) into the files of a printer model's
// data folder. Each resource kind has one writer; the kit builds every file in memory before it
// writes any, so a bad description never leaves a half model behind.
#pragma once

#include <picojson.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace modelkit {

// A description error, naming the field ("print_mode_index.parameters[3].type").
class KitError : public std::runtime_error
{
public:
    KitError(const std::string& field, const std::string& message)
        : std::runtime_error(field + ": " + message), m_field(field)
    {
    }
    const std::string& Field() const { return m_field; }

private:
    std::string m_field;
};

// One JSON value with the path that names it in messages.
struct Node
{
    const picojson::value* value;
    std::string path;

    bool Has(const char* key) const;
    Node Get(const char* key) const; // required member
    Node At(size_t index) const;
    size_t Size() const; // array length
    bool IsArray() const { return value->is<picojson::array>(); }
    bool IsObject() const { return value->is<picojson::object>(); }
    bool IsString() const { return value->is<std::string>(); }
    bool IsNumber() const { return value->is<double>(); }
    int64_t Int(int64_t min, int64_t max) const;
    int32_t Int32() const { return static_cast<int32_t>(Int(INT32_MIN, INT32_MAX)); }
    std::string Str() const;
    std::vector<int32_t> Ints() const; // a number or an array of numbers
    std::vector<std::string> Keys() const;
    // Refuses members other than `allowed` and "comment" (a misspelt key would be ignored otherwise).
    void Only(std::initializer_list<const char*> allowed) const;
    [[noreturn]] void Fail(const std::string& message) const { throw KitError(path, message); }
};

// One file of the model folder, relative to it.
struct OutputFile
{
    std::string name;                 // "QXRN_PMI_03R.tdf", "media/qxmc_pmi.tdf"
    std::vector<unsigned char> bytes; // content
};

typedef void (*WriterFunc)(const Node& model, std::vector<OutputFile>& out);

// The writers, one per resource kind, in the order they run; a kind absent from the description
// is skipped unless marked required.
struct Writer
{
    const char* key;  // member of the description it reads
    bool required;    // the description must have it
    WriterFunc write; // builds its files
};
const std::vector<Writer>& Writers();

void WriteIni(const Node& model, std::vector<OutputFile>& out);
void WritePrintModeIndex(const Node& model, std::vector<OutputFile>& out);
void WriteCustomMediaIndex(const Node& model, std::vector<OutputFile>& out);
void WriteCommandTemplates(const Node& model, std::vector<OutputFile>& out);
void WriteToneResource(const Node& model, std::vector<OutputFile>& out);
void WriteWeaveResource(const Node& model, std::vector<OutputFile>& out);
// Refuses print modes that cannot take the pages the imaging process sends (its fixed intent and
// single output group), naming the parameter.
void CheckCallerPages(const Node& model);

// Parses and checks `json` and builds every file; throws KitError.
std::vector<OutputFile> BuildModel(const std::string& json);
// Writes the files into `folder` (created when missing): each goes to a temporary name first and
// all are renamed only when every one was written. Returns an empty string or the failure.
std::string WriteModel(const std::string& folder, const std::vector<OutputFile>& files);

// Helpers shared by the writers.
bool IsPlainName(const std::string& name); // letters, digits, "_", "-", "." and no ".."
bool IsValidParamId(int64_t id);

} // namespace modelkit
