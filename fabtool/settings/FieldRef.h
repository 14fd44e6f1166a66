#pragma once
// The settings readers and writers are driven by tables of key descriptors. A descriptor points
// at its field through a FieldRef: the field's type and width and a function that finds the
// field in a record, so one loop reads, writes and defaults hundreds of keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <algorithm>
#include <type_traits>

namespace fabtool::settings {

enum class FieldType : std::uint8_t { None, Int32, UInt32, Byte, Chars, String };

template <class Record>
struct FieldRef {
    FieldType type = FieldType::None;
    std::size_t width = 0;  // Chars: the field's size in bytes, terminator included
    void* (*address)(Record&) = nullptr;
    std::size_t index = 0;  // element of an array of scalars (ElementField)

    void* at(Record& r) const { return static_cast<char*>(address(r)) + index * width; }

    bool empty() const { return type == FieldType::None; }
};

namespace detail {
template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
    using Record = R;
    using Type = T;
};

template <class T>
constexpr FieldType TypeOf() {
    using E = std::remove_all_extents_t<T>;
    if constexpr (std::is_same_v<E, std::int32_t>) return FieldType::Int32;
    else if constexpr (std::is_same_v<E, std::uint32_t>) return FieldType::UInt32;
    else if constexpr (std::is_same_v<E, std::uint8_t>) return FieldType::Byte;
    else if constexpr (std::is_same_v<E, char>) return FieldType::Chars;
    else if constexpr (std::is_same_v<E, std::string>) return FieldType::String;
    else static_assert(sizeof(T) == 0, "field type not supported");
}
}  // namespace detail

// Field<&R::Member>() for a scalar, string or char[n] member; Field<&R::Member, i>() for
// element i of an array of scalars.
template <auto Member, std::size_t Index = 0>
constexpr auto Field() {
    using Traits = detail::MemberTraits<decltype(Member)>;
    using R = typename Traits::Record;
    using T = typename Traits::Type;
    FieldRef<R> ref;
    if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
        ref.type = FieldType::Chars;
        ref.width = sizeof(T);
        ref.address = [](R& r) -> void* { return &(r.*Member)[0]; };
    } else if constexpr (std::is_array_v<T>) {
        static_assert(Index < std::extent_v<T>, "index outside the array");
        ref.type = detail::TypeOf<T>();
        ref.width = sizeof(std::remove_extent_t<T>);
        ref.address = [](R& r) -> void* { return &(r.*Member)[Index]; };
    } else {
        ref.type = detail::TypeOf<T>();
        ref.width = sizeof(T);
        ref.address = [](R& r) -> void* { return &(r.*Member); };
    }
    return ref;
}

// ElementField<&R::Member>(i): element i of an array of scalars, i chosen at run time (tables
// of per-channel or per-CE keys are built in loops).
template <auto Member>
auto ElementField(std::size_t i) {
    using Traits = detail::MemberTraits<decltype(Member)>;
    using R = typename Traits::Record;
    using T = typename Traits::Type;
    static_assert(std::is_array_v<T>, "ElementField needs an array member");
    FieldRef<R> ref;
    ref.type = detail::TypeOf<T>();
    ref.width = sizeof(std::remove_extent_t<T>);
    ref.address = [](R& r) -> void* { return &(r.*Member)[0]; };
    ref.index = i < std::extent_v<T> ? i : 0;
    return ref;
}

// Reading and writing a field through its FieldRef. Integers of every width travel as int64.
template <class R>
std::int64_t GetInt(const FieldRef<R>& f, const R& record) {
    void* p = f.at(const_cast<R&>(record));
    switch (f.type) {
        case FieldType::Int32: return *static_cast<std::int32_t*>(p);
        case FieldType::UInt32: return *static_cast<std::uint32_t*>(p);
        case FieldType::Byte: return *static_cast<std::uint8_t*>(p);
        default: return 0;
    }
}

template <class R>
void SetInt(const FieldRef<R>& f, R& record, std::int64_t value) {
    void* p = f.at(record);
    switch (f.type) {
        case FieldType::Int32: *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(value); break;
        case FieldType::UInt32: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(value); break;
        case FieldType::Byte: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(value); break;
        default: break;
    }
}

// Char fields are zero-terminated and cut to width - 1 characters.
template <class R>
std::string GetText(const FieldRef<R>& f, const R& record) {
    void* p = f.address(const_cast<R&>(record));
    if (f.type == FieldType::String) return *static_cast<std::string*>(p);
    if (f.type != FieldType::Chars) return std::to_string(GetInt(f, record));
    const char* c = static_cast<const char*>(p);
    std::size_t n = 0;
    while (n < f.width && c[n] != '\0') ++n;
    return std::string(c, n);
}

template <class R>
void SetText(const FieldRef<R>& f, R& record, const std::string& text) {
    void* p = f.address(record);
    if (f.type == FieldType::String) {
        *static_cast<std::string*>(p) = text;
    } else if (f.type == FieldType::Chars && f.width > 0) {
        char* c = static_cast<char*>(p);
        std::size_t n = std::min(text.size(), f.width - 1);
        std::fill(c, c + f.width, '\0');
        std::copy_n(text.data(), n, c);
    }
}

}  // namespace fabtool::settings
