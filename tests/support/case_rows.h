#pragma once
// Small helpers for table-driven tests: naming each row of a case table, and reading the
// little-endian fields of a file's bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel::test {

// Names each row of a case table after its `name` field (a string or a C string).
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

// The 32-bit little-endian field at `at` of a file's bytes (a string, a vector or a span).
template <typename Bytes>
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])};
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

} // namespace vantrel::test
