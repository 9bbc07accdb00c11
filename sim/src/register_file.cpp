// Table-driven register decode: one access path for every block.
#include "sim/register_file.h"

#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {
std::string describe(const std::string& block, std::uint16_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, " offset 0x%02X", offset);
    return block + text;
}
}  // namespace

// rowOfByte_ maps each byte offset to its register's index in rows_, or -1 where there is none.
RegisterFile::RegisterFile(std::string blockName, unsigned size, ModelNotes& notes)
    : blockName_(std::move(blockName)), size_(size), notes_(notes), rowOfByte_(size, -1),
      notedUnbacked_(size, false) {}

// All checks come before the first change, so a rejected register leaves the table as it was.
void RegisterFile::add(RegisterSpec spec) {
    if (spec.width != 1 && spec.width != 2 && spec.width != 4) {
        throw std::invalid_argument("register width in " + describe(blockName_, spec.offset));
    }
    if (spec.offset + spec.width > size_) {
        throw std::out_of_range("register outside " + describe(blockName_, spec.offset));
    }
    for (unsigned i = 0; i < spec.width; ++i) {
        if (rowOfByte_[spec.offset + i] != -1) {
            throw std::logic_error("overlapping register at " + describe(blockName_, spec.offset));
        }
    }
    const int index = static_cast<int>(rows_.size());
    for (unsigned i = 0; i < spec.width; ++i) rowOfByte_[spec.offset + i] = index;
    // Worked out before spec is moved into the row. The register starts at this value without its
    // onWrite being called.
    const std::uint32_t reset = spec.resetValue & widthMask(spec.width);
    rows_.push_back(Row{std::move(spec), reset});
}

RegisterFile::Row* RegisterFile::rowAt(std::uint16_t offset) {
    if (offset >= size_ || rowOfByte_[offset] < 0) return nullptr;
    return &rows_[static_cast<std::size_t>(rowOfByte_[offset])];
}

const RegisterFile::Row* RegisterFile::rowAt(std::uint16_t offset) const {
    if (offset >= size_ || rowOfByte_[offset] < 0) return nullptr;
    return &rows_[static_cast<std::size_t>(rowOfByte_[offset])];
}

// One note per byte offset, with reads and writes sharing the flag, so a guest polling a missing
// register does not fill the notes.
void RegisterFile::noteUnbacked(std::uint16_t offset, const char* what) {
    if (notedUnbacked_[offset]) return;
    notedUnbacked_[offset] = true;
    notes_.unimplemented(std::string(what) + " of unmodelled " + describe(blockName_, offset));
}

std::uint32_t RegisterFile::read(std::uint16_t offset, unsigned width) {
    if ((width != 1 && width != 2 && width != 4) || offset + width > size_) {
        notes_.misuse("bad access width or range at " + describe(blockName_, offset));
        return 0;
    }
    // The range check above must come first, because wholeRow indexes the byte table unchecked.
    if (Row* row = wholeRow(offset, width)) {
        // The common access: exactly one register.
        const std::uint32_t rowValue = row->spec.onRead ? row->spec.onRead(row->value) : row->value;
        return rowValue & widthMask(width);
    }
    std::uint32_t result = 0;
    int lastRow = -1;
    std::uint32_t rowValue = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::uint16_t byteOffset = static_cast<std::uint16_t>(offset + i);
        const int index = rowOfByte_[byteOffset];
        if (index < 0) {
            noteUnbacked(byteOffset, "read");
            // Bytes without a register read as zero.
            continue;
        }
        Row& row = rows_[static_cast<std::size_t>(index)];
        if (index != lastRow) {
            // Each register an access touches is read once, so read side effects happen once.
            rowValue = row.spec.onRead ? row.spec.onRead(row.value) : row.value;
            lastRow = index;
        }
        const unsigned shift = 8 * (byteOffset - row.spec.offset);
        // Bytes are assembled little-endian: a 4-byte read over two 2-byte registers holding
        // 0x1234 and 0xABCD gives 0xABCD1234.
        result |= ((rowValue >> shift) & 0xFFu) << (8 * i);
    }
    return result;
}

void RegisterFile::write(std::uint16_t offset, std::uint32_t value, unsigned width) {
    if ((width != 1 && width != 2 && width != 4) || offset + width > size_) {
        notes_.misuse("bad access width or range at " + describe(blockName_, offset));
        return;
    }
    if (Row* row = wholeRow(offset, width)) {
        applyWrite(*row, widthMask(width), value & widthMask(width));
        return;
    }
    unsigned i = 0;
    while (i < width) {
        const std::uint16_t byteOffset = static_cast<std::uint16_t>(offset + i);
        const int index = rowOfByte_[byteOffset];
        if (index < 0) {
            noteUnbacked(byteOffset, "write");
            ++i;
            continue;
        }
        Row& row = rows_[static_cast<std::size_t>(index)];
        // Gather the bytes of this access that fall into this register.
        std::uint32_t lanes = 0;
        // Starts from the stored value so that untouched bytes keep their contents. Writing 0xAB
        // to the upper byte of a register holding 0x1234 gives lanes 0xFF00 and offered 0xAB34.
        std::uint32_t offered = row.value;
        while (i < width && rowOfByte_[offset + i] == index) {
            const unsigned shift = 8 * (offset + i - row.spec.offset);
            const std::uint32_t byte = (value >> (8 * i)) & 0xFFu;
            lanes |= 0xFFu << shift;
            offered = (offered & ~(0xFFu << shift)) | (byte << shift);
            ++i;
        }
        // Called once per register, however many of its bytes the access covers, so the write hook
        // runs once too.
        applyWrite(row, lanes, offered);
    }
}

// Null means the access does not match one register exactly and must go byte by byte.
RegisterFile::Row* RegisterFile::wholeRow(std::uint16_t offset, unsigned width) {
    const int index = rowOfByte_[offset];
    if (index < 0) return nullptr;
    Row& row = rows_[static_cast<std::size_t>(index)];
    return row.spec.offset == offset && row.spec.width == width ? &row : nullptr;
}

void RegisterFile::applyWrite(Row& row, std::uint32_t lanes, std::uint32_t offered) {
    const std::uint32_t before = row.value;
    const std::uint32_t writable = row.spec.writable & lanes;
    const std::uint32_t clear = row.spec.writeOneToClear & lanes & offered;
    // Writable bits are merged first, then write-one-to-clear bits are removed. With before 0x0F,
    // writable 0xF0, clearing bits 0x03 and 0x51 offered to a full byte, the merge gives 0x5F and
    // the clear leaves 0x5E.
    std::uint32_t after = (before & ~writable) | (offered & writable);
    after &= ~clear;
    row.value = after & widthMask(row.spec.width);
    // The value is stored before the hook runs, so a hook that calls stored() sees the new
    // contents. It also gets the offered bits, including those the register did not accept.
    if (row.spec.onWrite) row.spec.onWrite(before, row.value, offered);
}

// Gives the raw value without running onRead, so looking has no side effects; an offset without a
// register gives 0.
std::uint32_t RegisterFile::stored(std::uint16_t offset) const {
    const Row* row = rowAt(offset);
    return row == nullptr ? 0 : row->value;
}

void RegisterFile::setStored(std::uint16_t offset, std::uint32_t value) {
    Row* row = rowAt(offset);
    if (row == nullptr) throw std::out_of_range("no register at " + describe(blockName_, offset));
    // Bypasses the writable mask and the hooks; only the register's width limits the value.
    row->value = value & widthMask(row->spec.width);
}

void RegisterFile::reset() {
    // No onWrite runs here, so state that a block derived from its registers has to be reset by
    // that block.
    for (Row& row : rows_) row.value = row.spec.resetValue & widthMask(row.spec.width);
}

}  // namespace sim
