#pragma once
// Small helpers for the ID Table tests: finding a row by its item, the explanation rows that
// follow it, and buffers with chosen bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "IdTableRows.h"

namespace fabtool::idtable::test {

inline std::size_t FindRow(const IdTableRows& rows, const std::string& item) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].item == item) return i;
    ADD_FAILURE() << "no row " << item;
    return rows.size();
}

inline std::string DescriptionOf(const IdTableRows& rows, const std::string& item) {
    const std::size_t at = FindRow(rows, item);
    return at < rows.size() ? rows[at].description : std::string();
}

// The explanation rows directly after the field row.
inline std::vector<std::string> ExplanationsOf(const IdTableRows& rows, const std::string& item) {
    std::vector<std::string> out;
    for (std::size_t i = FindRow(rows, item) + 1; i < rows.size() && rows[i].item.empty(); ++i)
        out.push_back(rows[i].description);
    return out;
}

inline void Put(std::vector<std::uint8_t>& buffer, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) buffer[at++] = b;
}

inline void PutText(std::vector<std::uint8_t>& buffer, std::size_t at, const std::string& text) {
    for (char c : text) buffer[at++] = static_cast<std::uint8_t>(c);
}

}  // namespace fabtool::idtable::test
