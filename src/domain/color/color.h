#pragma once

// The colours offered for labels, as six lower-case hexadecimal digits
// rrggbb without "#", in the order the pages show them.

#include <array>
#include <string_view>

namespace vnx::domain::color {

inline constexpr std::array<std::string_view, 10> labelColors = {
    "ff0000", "ff7b00", "ffc107", "00ef00", "518754", "007bff", "0006b9", "7c4596", "b10dff", "e500e5",
};

}  // namespace vnx::domain::color
