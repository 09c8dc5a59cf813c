// Choices by name: the names of an enumeration's values in order, the value
// a name stands for, and the message for a name that is none of them (the
// one message every layer gives).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace gridsearch {

template <std::size_t N>
std::string choices_text(const char* const (&names)[N]) {
    std::string out;
    for (std::size_t k = 0; k < N; ++k) out += (k != 0 ? ", '" : "'") + std::string(names[k]) + "'";
    return out;
}

// The value named `value` among `names`; std::invalid_argument naming the
// option `what` and the choices otherwise.
template <class E, std::size_t N>
E named(const char* const (&names)[N], const std::string& value, const char* what) {
    for (std::size_t k = 0; k < N; ++k)
        if (value == names[k]) return static_cast<E>(k);
    throw std::invalid_argument(std::string(what) + " must be one of " + choices_text(names) + ", got '" + value + "'");
}

}  // namespace gridsearch
