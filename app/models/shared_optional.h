#pragma once
// An optional value held behind one pointer: what a record holds for it is 8 bytes, none
// when absent, and a present value lives in one block that copies share by reference
// count. It reads like std::optional (has_value, *, ->, value_or, comparisons) but is
// immutable in place: a new value is assigned, never edited through * or ->.
//
// Made for records held by the thousand whose optional texts are mostly absent or the
// same in many records: a std::optional<QString> is 32 bytes whether set or not, and two
// records of one value share only the characters, not the field.

#include <QAtomicInt>

#include <optional>
#include <type_traits>
#include <utility>

namespace qm {

template <typename T>
class SharedOptional {
    struct Block {
        template <typename... Args>
        explicit Block(Args &&...args) : value(std::forward<Args>(args)...) {}
        QAtomicInt ref{1};
        const T value;
    };

    template <typename U>
    static constexpr bool isSelf = std::is_same_v<std::remove_cvref_t<U>, SharedOptional>;
    template <typename U>
    static constexpr bool isOptionalLike = isSelf<U> || std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> ||
                                           std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>;

public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    template <typename U>
    requires(!isOptionalLike<U> && std::is_constructible_v<T, U &&>) SharedOptional(U &&value)
        : m_block(new Block(std::forward<U>(value))) {}
    SharedOptional(const std::optional<T> &value) : m_block(value ? new Block(*value) : nullptr) {}
    SharedOptional(std::optional<T> &&value) : m_block(value ? new Block(std::move(*value)) : nullptr) {}
    SharedOptional(const SharedOptional &other) noexcept : m_block(other.m_block) {
        if (m_block)
            m_block->ref.ref();
    }
    SharedOptional(SharedOptional &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    ~SharedOptional() { release(); }

    SharedOptional &operator=(const SharedOptional &other) noexcept {
        SharedOptional(other).swap(*this);
        return *this;
    }
    SharedOptional &operator=(SharedOptional &&other) noexcept {
        SharedOptional(std::move(other)).swap(*this);
        return *this;
    }
    SharedOptional &operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    template <typename U>
    requires(!isSelf<U> && std::is_constructible_v<SharedOptional, U &&>) SharedOptional &operator=(U &&value) {
        SharedOptional(std::forward<U>(value)).swap(*this);
        return *this;
    }

    void swap(SharedOptional &other) noexcept { std::swap(m_block, other.m_block); }
    void reset() noexcept { release(); }

    bool has_value() const noexcept { return m_block != nullptr; }
    explicit operator bool() const noexcept { return m_block != nullptr; }
    const T &operator*() const noexcept { return m_block->value; }
    const T *operator->() const noexcept { return &m_block->value; }
    const T &value() const {
        if (!m_block)
            throw std::bad_optional_access();
        return m_block->value;
    }
    template <typename U>
    T value_or(U &&fallback) const {
        return m_block ? m_block->value : static_cast<T>(std::forward<U>(fallback));
    }

    // The std::optional form, for code that takes one.
    operator std::optional<T>() const { return m_block ? std::optional<T>(m_block->value) : std::nullopt; }
    std::optional<T> toOptional() const { return *this; }

    // Whether both hold the one same block (not merely equal values).
    bool sharesBlockWith(const SharedOptional &other) const noexcept { return m_block && m_block == other.m_block; }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b) {
        if (a.m_block == b.m_block)
            return true;
        if (!a.m_block || !b.m_block)
            return false;
        return a.m_block->value == b.m_block->value;
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_block; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b) {
        if (!a.m_block || !b)
            return !a.m_block && !b;
        return a.m_block->value == *b;
    }
    // A plain value (a text, a literal): equal when present and equal to it.
    template <typename U>
    requires(!isOptionalLike<U> && std::is_constructible_v<T, const U &>) friend bool
    operator==(const SharedOptional &a, const U &b) {
        return a.m_block && a.m_block->value == b;
    }

private:
    void release() noexcept {
        if (m_block && !m_block->ref.deref())
            delete m_block;
        m_block = nullptr;
    }

    Block *m_block = nullptr;
};

} // namespace qm
