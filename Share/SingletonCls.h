#pragma once
// A class whose one live instance is known to everyone: the constructor
// records it in a class-wide pointer and the destructor clears it again.
namespace ShareCode {

template <class T>
class SingletonCls {
public:
    // The live instance, or null when none exists.
    static T* GetInstance() { return instance_; }

protected:
    SingletonCls() { instance_ = static_cast<T*>(this); }
    virtual ~SingletonCls() {
        if (instance_ == static_cast<T*>(this))
            instance_ = nullptr;
    }
    SingletonCls(const SingletonCls&) = delete;
    SingletonCls& operator=(const SingletonCls&) = delete;

private:
    inline static T* instance_ = nullptr;
};

}  // namespace ShareCode
