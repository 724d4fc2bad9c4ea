// Command-template resource: phases of commands built from literal, repeated, parameter and
// calculated elements, read from a "COMRES_" file and rendered into printer command bytes.
#pragma once

#include "QxrnHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Calculation range of a calculated element: element indexes of the owning command, both included.
struct OZ_RANGE_ST
{
    int first; // first element index
    int last;  // last element index
};

class COzElementBase
{
public:
    enum { KIND_DIRECT = 0, KIND_REFERENCE = 1, KIND_CALC = 2, KIND_REPETITION = 3 };
    enum { TYPE_STRING = 6 };
    static constexpr int kMaxOutBytes = QXRN_MAX_VALUE_BYTES; // largest output of one element: a whole value

    COzElementBase(int kind, int data_type, int default_output)
        : m_kind(kind), m_dataType(data_type), m_defaultOutput(default_output)
    {
    }
    virtual ~COzElementBase() = default;

    virtual int GetOutDataSize() = 0;     // bytes the element outputs now
    virtual int OutBuffer(void* out) = 0; // writes them; the count written

    static int SizeOfDataType(int type);
    int GetDefaultOutputType() const { return m_defaultOutput; }
    int GetKind() const { return m_kind; }
    int GetDataType() const { return m_dataType; }

protected:
    int m_kind;          // 0-3
    int m_dataType;      // output data type
    int m_defaultOutput; // default-output type (version 101)
};

class COzElementDirect : public COzElementBase
{
public:
    COzElementDirect(int data_type, int default_output, std::vector<unsigned char> bytes)
        : COzElementBase(KIND_DIRECT, data_type, default_output), m_bytes(std::move(bytes))
    {
    }
    int GetOutDataSize() override { return static_cast<int>(m_bytes.size()); }
    int OutBuffer(void* out) override;

private:
    std::vector<unsigned char> m_bytes; // literal bytes
};

class COzElementRepetition : public COzElementBase
{
public:
    COzElementRepetition(int data_type, int default_output, std::vector<unsigned char> unit, int count)
        : COzElementBase(KIND_REPETITION, data_type, default_output), m_unit(std::move(unit)), m_count(count)
    {
    }
    int GetOutDataSize() override;
    int OutBuffer(void* out) override;

private:
    std::vector<unsigned char> m_unit; // repeated bytes
    int m_count;                       // repeat count
};

class COzElementReference : public COzElementBase
{
public:
    COzElementReference(int data_type, int default_output, void* context, GET_VALUE_FUNC callback,
                        int param_id, int max_length, int fixed_length, unsigned char fill)
        : COzElementBase(KIND_REFERENCE, data_type, default_output), m_context(context), m_callback(callback),
          m_paramId(param_id), m_maxLength(max_length), m_fixedLength(fixed_length), m_fill(fill)
    {
    }
    int GetOutDataSize() override;
    int OutBuffer(void* out) override;

private:
    struct Value
    {
        const unsigned char* data = nullptr;
        int64_t count = 0;   // elements
        int64_t element = 0; // bytes per element
        int type = 0;        // value type of the table
    };
    Value Ask() const;
    int64_t StringLength(const Value& v) const; // bytes of a type-6 output before padding

    void* m_context;           // parameter table
    GET_VALUE_FUNC m_callback; // its element reference
    int m_paramId;             // internal parameter id
    int m_maxLength;           // maximum output length (0 or less: none)
    int m_fixedLength;         // 1: pad to exactly the maximum length
    unsigned char m_fill;      // padding byte
};

class COzElementCalcBase : public COzElementBase
{
public:
    enum { CALC_LENGTH = 0, CALC_SUM = 1 };
    COzElementCalcBase(int data_type, int default_output, int calc, OZ_RANGE_ST range,
                       const std::vector<std::unique_ptr<COzElementBase>>* elements)
        : COzElementBase(KIND_CALC, data_type, default_output), m_calc(calc), m_range(range),
          m_elements(elements)
    {
    }
    int GetOutDataSize() override;
    int OutBuffer(void* out) override;
    virtual uint32_t GetCalcValue() = 0;

    int GetCalc() const { return m_calc; }
    const OZ_RANGE_ST& GetRange() const { return m_range; }
    virtual void ResetCache() {}

protected:
    // The elements of the range: clipped to the list, this element skipped.
    template <class F> void ForEachInRange(F f);

    int m_calc;                                                     // 0 length, 1 byte sum
    OZ_RANGE_ST m_range;                                            // element indexes
    const std::vector<std::unique_ptr<COzElementBase>>* m_elements; // the owning command's elements
};

class COzElementCalcLength : public COzElementCalcBase
{
public:
    using COzElementCalcBase::COzElementCalcBase;
    uint32_t GetCalcValue() override;
};

class COzElementCalcSum : public COzElementCalcBase
{
public:
    using COzElementCalcBase::COzElementCalcBase;
    uint32_t GetCalcValue() override;
    void ResetCache() override { m_cached = false; }

private:
    bool m_cached = false; // the value of the command being made is known
    uint32_t m_value = 0;
};

class COzCommandBuffer
{
public:
    COzCommandBuffer(unsigned char* buffer, int64_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    void ResetWritePosition() { m_position = 0; }
    int64_t AddWritePosition(unsigned n) { return m_position += n; }
    unsigned char* GetBuffer() const { return m_buffer; }
    unsigned char* GetCurrent() const { return m_buffer ? m_buffer + m_position : nullptr; }
    bool IsEnough(int n) const { return m_capacity - m_position >= n; }
    int64_t GetPosition() const { return m_position; }

private:
    unsigned char* m_buffer; // render memory (not owned)
    int64_t m_capacity;      // its size
    int64_t m_position = 0;  // write position
};

class COzCommand
{
public:
    std::vector<std::unique_ptr<COzElementBase>>& GetElementArray() { return m_elements; }
    void AddElement(COzElementBase* element) { m_elements.emplace_back(element); }
    int MakeCommand(COzCommandBuffer* buffer); // bytes made; 0: the command is not sent
    int64_t GetCommandSize();                  // sum of the elements' current sizes

private:
    std::vector<std::unique_ptr<COzElementBase>> m_elements;
};

class COzPhase
{
public:
    explicit COzPhase(int id) : m_id(id) {}
    int GetPhaseType() const { return m_id; }
    int GetCommandCount() const { return static_cast<int>(m_commands.size()); }
    void AddCommand(COzCommand* command) { m_commands.emplace_back(command); }
    int MakeupCommand(int index, COzCommandBuffer* buffer);
    int64_t GetCommandSizeMax();

private:
    int m_id;                                            // phase id
    std::vector<std::unique_ptr<COzCommand>> m_commands; // in file order
};

class COzCommandResource
{
public:
    static constexpr int64_t kMaxFileBytes = 64ll << 20; // larger resources are refused
    static constexpr int kMaxSumsPerCommand = 64;        // byte sums in one command

    COzCommandResource(void* context, GET_VALUE_FUNC callback) : m_context(context), m_callback(callback) {}

    int ReadData(const char* path); // 1 when read completely
    COzPhase* GetPhase(int id) const;
    int CheckFileHeader() const { return m_headerOk; }
    int GetVersion() const { return m_version; }
    int GetPhaseCount() const { return static_cast<int>(m_phases.size()); }

private:
    class Reader;
    bool ReadPhase(Reader& in);
    bool ReadCommand(Reader& in, COzPhase* phase);
    bool ReadElement(Reader& in, COzCommand* command);
    COzElementBase* ReadElementDirect(Reader& in, int type, int def);
    COzElementBase* ReadElementReference(Reader& in, int type, int def);
    COzElementBase* ReadElementCalc(Reader& in, int type, int def, COzCommand* command);
    COzElementBase* ReadElementRepetition(Reader& in, int type, int def);
    static bool CheckSums(COzCommand* command);

    void* m_context;
    GET_VALUE_FUNC m_callback;
    std::vector<std::unique_ptr<COzPhase>> m_phases; // in file order
    int m_version = 0;                               // 100 or 101
    int m_headerOk = 1;                              // 0: the file's header was wrong
};
