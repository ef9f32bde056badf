// SPDX-License-Identifier: MIT
// Windows: each announcement as a UI Automation notification event, which
// Narrator and NVDA (since 2018) speak. The event exists from Windows 10 1709
// on, and Wine 8 has none: uiautomationcore.dll's functions are looked up
// when first needed, so that mbwire.exe loads where they are missing, and
// nothing is raised there.
#include "log/view/platform_announcement.h"

#include <QGuiApplication>
#include <QWidget>

// windows.h first: the others need its types.
#include <windows.h>

#include <oleauto.h>
#include <uiautomationcore.h>

#include <atomic>

namespace platform_announcement {

namespace {
// uiautomationcoreapi.h's, as MinGW-w64 lacks the last one.
using ClientsAreListening = BOOL(WINAPI *)();
using HostProviderFromHwnd = HRESULT(WINAPI *)(HWND, IRawElementProviderSimple **);
using RaiseNotificationEvent = HRESULT(WINAPI *)(IRawElementProviderSimple *, int kind,
                                                 int processing, BSTR displayString,
                                                 BSTR activityId);

struct UiaCore {
    ClientsAreListening clientsAreListening = nullptr;
    HostProviderFromHwnd hostProviderFromHwnd = nullptr;
    RaiseNotificationEvent raiseNotificationEvent = nullptr;
};

template<class Function> Function lookUp(HMODULE module, const char *name)
{
    // Through a plain function pointer: GetProcAddress's type says nothing
    // of the function's.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// All three, or none; looked up once.
const UiaCore *uiaCore()
{
    static const UiaCore core = [] {
        // Qt's UI Automation bridge has usually loaded it already; else only
        // the system's own copy, never one beside the program.
        HMODULE module = GetModuleHandleW(L"uiautomationcore.dll");
        if (!module)
            module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        UiaCore found;
        if (!module)
            return found;
        found.clientsAreListening = lookUp<ClientsAreListening>(module, "UiaClientsAreListening");
        found.hostProviderFromHwnd =
            lookUp<HostProviderFromHwnd>(module, "UiaHostProviderFromHwnd");
        found.raiseNotificationEvent =
            lookUp<RaiseNotificationEvent>(module, "UiaRaiseNotificationEvent");
        if (!found.clientsAreListening || !found.hostProviderFromHwnd ||
            !found.raiseNotificationEvent)
            return UiaCore{};
        return found;
    }();
    return core.raiseNotificationEvent ? &core : nullptr;
}

// The element an event is raised on. The window's host provider itself
// cannot raise events (Microsoft's UiaHostProviderFromHwnd reference), so
// the event comes from a provider of our own that the window hosts: it adds
// no property, pattern or child, and a client that asks the event's sender
// about itself is answered by the window.
class WindowEventSource final : public IRawElementProviderSimple {
public:
    WindowEventSource(HWND window, HostProviderFromHwnd hostProvider)
        : m_window(window)
        , m_hostProvider(hostProvider)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
            *object = static_cast<IRawElementProviderSimple *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions *options) override
    {
        if (!options)
            return E_POINTER;
        // Called back on the window's thread, as Qt's own providers are.
        *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                                ProviderOptions_UseComThreading);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown **pattern) override
    {
        if (!pattern)
            return E_POINTER;
        *pattern = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value); // VT_EMPTY: the window's providers answer
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple **host) override
    {
        if (!host)
            return E_POINTER;
        return m_hostProvider(m_window, host);
    }

private:
    ~WindowEventSource() = default;

    HWND m_window;
    HostProviderFromHwnd m_hostProvider;
    std::atomic<ULONG> m_references{1};
};

// A BSTR for the length of a scope.
class Bstr {
public:
    explicit Bstr(const QString &text)
        : m_text(
              SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), UINT(text.size())))
    {
    }
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};
} // namespace

bool platformCanRaise()
{
    return uiaCore() != nullptr;
}

void raiseOnPlatform(QWidget *window, const Notification &notification)
{
    const UiaCore *core = uiaCore();
    if (!core || !core->clientsAreListening())
        return;
    // Only Qt's windows platform gives a window a native window; the id of
    // one not made yet is 0, and asking for it would make it.
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return;
    const HWND hwnd = reinterpret_cast<HWND>(window->internalWinId());
    if (!hwnd)
        return;
    const Bstr text(notification.text);
    const Bstr activityId(notification.activityId);
    if (!text.get() || !activityId.get())
        return; // no memory for it: the announcement goes unheard, the log is unharmed
    auto *source = new WindowEventSource(hwnd, core->hostProviderFromHwnd);
    // A failure leaves nothing to undo; the event is lost, as one a screen
    // reader misses would be.
    core->raiseNotificationEvent(source, int(notification.kind), int(notification.processing),
                                 text.get(), activityId.get());
    source->Release();
}

} // namespace platform_announcement
