#pragma once
// A vector of values in insertion order with a map from key to position.
// Keyed lookup of an absent key throws QkVectorKeyError.
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Thrown by QkVector::Get for an absent key. what() is the UTF-8 form of Text().
class QkVectorKeyError : public std::out_of_range {
public:
    QkVectorKeyError()
        : std::out_of_range("call QkVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key") {}
    const wchar_t* Text() const noexcept {
        return L"call QkVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key";
    }
};

template <class KEY, class VALUE>
class QkVector {
public:
    // IndexOf of an absent key: a 64-bit position holding 2^32 - 1.
    static constexpr size_t npos = 0xFFFFFFFFu;

    void Set(const KEY& key, const VALUE& value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            values_[it->second] = value;
            return;
        }
        values_.push_back(value);
        index_.emplace(key, values_.size() - 1);
    }

    VALUE& Get(const KEY& key) {
        auto it = index_.find(key);
        if (it == index_.end())
            throw QkVectorKeyError();
        return values_[it->second];
    }

    size_t IndexOf(const KEY& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? npos : it->second;
    }

    VALUE& At(size_t position) { return values_[position]; }
    const VALUE& At(size_t position) const { return values_[position]; }
    size_t Size() const { return values_.size(); }

    // The keys in the index's key order.
    std::vector<KEY> Keys() const {
        std::vector<KEY> keys;
        keys.reserve(index_.size());
        for (const auto& kv : index_)
            keys.push_back(kv.first);
        return keys;
    }

    void RemoveAt(size_t position) {
        if (position >= values_.size())
            return;
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
        for (auto it = index_.begin(); it != index_.end();) {
            if (it->second == position) {
                it = index_.erase(it);
                continue;
            }
            if (it->second > position)
                --it->second;
            ++it;
        }
    }

    void Remove(const KEY& key) {
        const size_t position = IndexOf(key);
        if (position != npos)
            RemoveAt(position);
    }

    void Clear() {
        std::vector<VALUE>().swap(values_);
        index_.clear();
    }

private:
    std::vector<VALUE> values_;
    std::map<KEY, size_t> index_;
};
