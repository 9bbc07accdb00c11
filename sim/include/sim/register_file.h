#pragma once
// Generic register decode for a block of byte-addressed device registers.
//
// A block is described as data: one row per register with its offset, width, reset value,
// writable bits, write-1-to-clear bits and optional handlers. One access path applies the masks
// for every access width: an access may touch part of a register or several registers; each
// register it touches is read or written once, with its handler called with the whole
// register's old and new value.
//
// Threading: none of its own; the owning controller serialises access.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/model_notes.h"

namespace sim {

struct RegisterSpec {
    // Returns the value the guest reads, given the stored value (side effects allowed).
    using ReadHandler = std::function<std::uint32_t(std::uint32_t stored)>;
    // Called after the stored value changed from `before` to `after` by a guest write (also
    // when they are equal: a write may be a command). `written` is the raw value offered.
    using WriteHandler =
        std::function<void(std::uint32_t before, std::uint32_t after, std::uint32_t written)>;

    const char* name;
    std::uint16_t offset;
    unsigned width;  // bytes: 1, 2 or 4
    std::uint32_t resetValue = 0;
    std::uint32_t writable = 0;
    std::uint32_t writeOneToClear = 0;
    ReadHandler onRead = {};
    WriteHandler onWrite = {};
};

class RegisterFile {
public:
    RegisterFile(std::string blockName, unsigned size, ModelNotes& notes);

    // Rows must not overlap and must lie inside the block (checked; a bad table throws).
    void add(RegisterSpec spec);

    // Guest access. Bytes that no register covers read 0 and are noted as unimplemented.
    std::uint32_t read(std::uint16_t offset, unsigned width);
    void write(std::uint16_t offset, std::uint32_t value, unsigned width);

    // Model side: the stored value of the register at `offset`, without handlers.
    std::uint32_t stored(std::uint16_t offset) const;
    void setStored(std::uint16_t offset, std::uint32_t value);
    // Every register back to its reset value (handlers are not called).
    void reset();

    unsigned size() const { return size_; }

private:
    struct Row {
        RegisterSpec spec;
        std::uint32_t value;
    };
    Row* rowAt(std::uint16_t offset);
    // The register an access covers exactly (offset and width), or nullptr.
    Row* wholeRow(std::uint16_t offset, unsigned width);
    // Stores `offered` into the bytes of `row` selected by `lanes` through its masks and calls
    // its write handler.
    void applyWrite(Row& row, std::uint32_t lanes, std::uint32_t offered);
    const Row* rowAt(std::uint16_t offset) const;
    static constexpr std::uint32_t widthMask(unsigned width) {
        return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
    }
    void noteUnbacked(std::uint16_t offset, const char* what);

    std::string blockName_;
    unsigned size_;
    ModelNotes& notes_;
    std::vector<Row> rows_;
    std::vector<int> rowOfByte_;  // -1 where no register lies
    std::vector<bool> notedUnbacked_;
};

}  // namespace sim
