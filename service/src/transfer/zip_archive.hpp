#pragma once

// ZIP archives in memory, over libzip: reading an uploaded archive under
// limits that hold while inflating (whatever the headers claim), and writing
// one into a byte string. Nothing touches the disk.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penwold::transfer {

struct ZipLimits {
    std::size_t max_entries = 5000;
    std::size_t max_entry_bytes = 16 * 1024 * 1024; // inflated, per entry
    std::size_t max_total_bytes = 32 * 1024 * 1024; // inflated, all entries
    // Inflated bytes per compressed byte of an entry, checked once an entry
    // has inflated past `ratio_floor` (small entries compress as they like).
    std::size_t max_ratio = 100;
    std::size_t ratio_floor = 1024 * 1024;
};

// Entry path to bytes. Directory entries are left out.
using ZipEntries = std::map<std::string, std::string>;

// The entries of `bytes`. Throws base::Error (bad_input) naming the reason:
// not a ZIP or cut short, too many entries, an entry or the whole inflating
// past its limit or its ratio, a name given twice, a name that is absolute,
// has a drive letter, a backslash, a `..` or `.` segment or a control
// character, encrypted entries, a failed checksum.
ZipEntries read_zip(std::string_view bytes, const ZipLimits& limits);

// A ZIP (deflated entries) of the given paths and bytes, in that order.
std::string write_zip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace penwold::transfer
