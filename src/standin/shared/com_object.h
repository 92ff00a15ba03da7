// Reference counting, interface queries and the live-object count shared by every object that the
// DXGI and Direct3D 10 stand-in hands out.
#pragma once

#include <windef.h>

#include <atomic>

namespace standin
{
// Hooks for test binaries, which do nothing in the shipped program (com_object_hooks_off.cpp).
void CountLiveObject(const char* interfaceName, int delta);
void RecordReleaseCall(const void* object, ULONG remaining);

// Interface is what the object is handed out as; Bases are the interfaces it derives from, which
// QueryInterface also answers. The stand-in keeps its own references with Hold and Drop, so that
// only the system's Release calls are recorded.
template <class Interface, class... Bases> class ComObject : public Interface
{
  public:
    explicit ComObject(const char* interfaceName) : interfaceName(interfaceName)
    {
        CountLiveObject(interfaceName, 1);
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
        {
            return E_POINTER;
        }
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface) ||
            ((riid == __uuidof(Bases)) || ...))
        {
            Hold();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Hold(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const void* handedOut = static_cast<Interface*>(this);
        const ULONG remaining = Drop();
        RecordReleaseCall(handedOut, remaining);
        return remaining;
    }

    ULONG Hold() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Drop()
    {
        const ULONG remaining = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0)
        {
            LastReferenceDropped();
        }
        return remaining;
    }

  protected:
    virtual ~ComObject() { CountLiveObject(interfaceName, -1); }
    virtual void LastReferenceDropped() { delete this; }

  private:
    const char* interfaceName;
    std::atomic<ULONG> references{1};
};

// Holds a reference for as long as it is set; for bindings and for views of resources.
template <class Object> class Held
{
  public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Set(nullptr); }
    void Set(Object* object)
    {
        if (object != nullptr)
        {
            object->Hold();
        }
        Object* previous = current;
        current = object;
        if (previous != nullptr)
        {
            previous->Drop();
        }
    }
    Object* Get() const { return current; }

  private:
    Object* current = nullptr;
};
} // namespace standin
