// Builds a std::map from (key, value) pairs in one expression: TCreateMap<K, V>(k1, v1)(k2, v2).
#pragma once

#include <map>

namespace QXMosa {

template <class K, class V> class TCreateMap
{
public:
    TCreateMap(const K& key, const V& value) { map_[key] = value; }
    // A repeated key replaces the earlier value.
    TCreateMap& operator()(const K& key, const V& value)
    {
        map_[key] = value;
        return *this;
    }
    operator std::map<K, V>() const { return map_; }

private:
    std::map<K, V> map_;
};

} // namespace QXMosa
