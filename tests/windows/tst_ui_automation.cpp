// SPDX-License-Identifier: MIT
// The running window as Windows' screen readers read it, through UI
// Automation's client API (IUIAutomation), as Narrator and NVDA do: each
// control's name and control type, each radio button with its group, and a
// line added to the log heard as a notification event with its text.
//
// A test for Windows 10 1709 and later. Under Wine 8 it skips: Wine has no
// UI Automation client object (CUIAutomation), and its flat client API
// deadlocks the program's thread at the first step below Qt's window element.
//
// A client must not make its UI Automation calls on the thread of the
// windows it reads (each call waits for that thread to answer): the client
// runs on a thread of its own, in the multithreaded apartment, while the
// window's thread goes on handling events.

#include "support/wine.h"
#include "ui/main_window.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

// windows.h first: the others need its types.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// UI Automation's client interfaces, which the MinGW-w64 headers lack, as
// far as this test calls them, with the identifiers and method order of
// Microsoft's UIAutomationClient.idl. A slot that is only declared keeps the
// places of those after it; this test never calls it.
#define UIA_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

constexpr GUID kCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID kCUIAutomation8 = {
    0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
constexpr GUID kIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr GUID kIUIAutomation5 = {
    0x25f700c8, 0xd816, 0x4057, {0xa9, 0xdc, 0x3c, 0xbd, 0xee, 0x77, 0xe2, 0x56}};
constexpr GUID kIUIAutomationElement = {
    0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
constexpr GUID kIUIAutomationNotificationEventHandler = {
    0xc7cb2637, 0xe6c2, 0x4d0c, {0x85, 0xde, 0x49, 0x48, 0xc0, 0x21, 0x75, 0xc7}};

constexpr int kTreeScopeSubtree = 0x7;
constexpr int kTreeScopeDescendants = 0x4;
constexpr int kNameProperty = 30005;
constexpr int kControlTypeProperty = 30003;
constexpr int kAutomationIdProperty = 30011;
constexpr int kLabeledByProperty = 30018;
constexpr int kButton = 50000;
constexpr int kEdit = 50004;
constexpr int kRadioButton = 50013;
constexpr int kText = 50020;
constexpr int kGroup = 50026;
constexpr int kNotificationKindItemAdded = 0;
constexpr int kNotificationProcessingAll = 2;

struct IUIAutomationElement : IUnknown {
    UIA_SLOT(SetFocus);
    UIA_SLOT(GetRuntimeId);
    UIA_SLOT(FindFirst);
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUnknown *condition,
                                              struct IUIAutomationElementArray **found) = 0;
    UIA_SLOT(FindFirstBuildCache);
    UIA_SLOT(FindAllBuildCache);
    UIA_SLOT(BuildUpdatedCache);
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT *value) = 0;
};

struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int *length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement **element) = 0;
};

struct IUIAutomationTreeWalker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement *element,
                                                       IUIAutomationElement **parent) = 0;
};

struct IUIAutomationNotificationEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HandleNotificationEvent(IUIAutomationElement *sender,
                                                              int kind, int processing,
                                                              BSTR displayString,
                                                              BSTR activityId) = 0;
};

struct IUIAutomation : IUnknown {
    UIA_SLOT(CompareElements);
    UIA_SLOT(CompareRuntimeIds);
    UIA_SLOT(GetRootElement);
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window,
                                                        IUIAutomationElement **element) = 0;
    UIA_SLOT(ElementFromPoint);
    UIA_SLOT(GetFocusedElement);
    UIA_SLOT(GetRootElementBuildCache);
    UIA_SLOT(ElementFromHandleBuildCache);
    UIA_SLOT(ElementFromPointBuildCache);
    UIA_SLOT(GetFocusedElementBuildCache);
    UIA_SLOT(CreateTreeWalker);
    UIA_SLOT(get_ControlViewWalker);
    UIA_SLOT(get_ContentViewWalker);
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker **walker) = 0;
    UIA_SLOT(get_RawViewCondition);
    UIA_SLOT(get_ControlViewCondition);
    UIA_SLOT(get_ContentViewCondition);
    UIA_SLOT(CreateCacheRequest);
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUnknown **condition) = 0;
    UIA_SLOT(CreateFalseCondition);
    UIA_SLOT(CreatePropertyCondition);
    UIA_SLOT(CreatePropertyConditionEx);
    UIA_SLOT(CreateAndCondition);
    UIA_SLOT(CreateAndConditionFromArray);
    UIA_SLOT(CreateAndConditionFromNativeArray);
    UIA_SLOT(CreateOrCondition);
    UIA_SLOT(CreateOrConditionFromArray);
    UIA_SLOT(CreateOrConditionFromNativeArray);
    UIA_SLOT(CreateNotCondition);
    UIA_SLOT(AddAutomationEventHandler);
    UIA_SLOT(RemoveAutomationEventHandler);
    UIA_SLOT(AddPropertyChangedEventHandlerNativeArray);
    UIA_SLOT(AddPropertyChangedEventHandler);
    UIA_SLOT(RemovePropertyChangedEventHandler);
    UIA_SLOT(AddStructureChangedEventHandler);
    UIA_SLOT(RemoveStructureChangedEventHandler);
    UIA_SLOT(AddFocusChangedEventHandler);
    UIA_SLOT(RemoveFocusChangedEventHandler);
    UIA_SLOT(RemoveAllEventHandlers);
    UIA_SLOT(IntNativeArrayToSafeArray);
    UIA_SLOT(IntSafeArrayToNativeArray);
    UIA_SLOT(RectToVariant);
    UIA_SLOT(VariantToRect);
    UIA_SLOT(SafeArrayToRectNativeArray);
    UIA_SLOT(CreateProxyFactoryEntry);
    UIA_SLOT(get_ProxyFactoryMapping);
    UIA_SLOT(GetPropertyProgrammaticName);
    UIA_SLOT(GetPatternProgrammaticName);
    UIA_SLOT(PollForPotentialSupportedPatterns);
    UIA_SLOT(PollForPotentialSupportedProperties);
    UIA_SLOT(CheckNotSupported);
    UIA_SLOT(get_ReservedNotSupportedValue);
    UIA_SLOT(get_ReservedMixedAttributeValue);
    UIA_SLOT(ElementFromIAccessible);
    UIA_SLOT(ElementFromIAccessibleBuildCache);
};

struct IUIAutomation5 : IUIAutomation {
    // IUIAutomation2
    UIA_SLOT(get_AutoSetFocus);
    UIA_SLOT(put_AutoSetFocus);
    UIA_SLOT(get_ConnectionTimeout);
    UIA_SLOT(put_ConnectionTimeout);
    UIA_SLOT(get_TransactionTimeout);
    UIA_SLOT(put_TransactionTimeout);
    // IUIAutomation3
    UIA_SLOT(AddTextEditTextChangedEventHandler);
    UIA_SLOT(RemoveTextEditTextChangedEventHandler);
    // IUIAutomation4
    UIA_SLOT(AddChangesEventHandler);
    UIA_SLOT(RemoveChangesEventHandler);
    // IUIAutomation5
    virtual HRESULT STDMETHODCALLTYPE
    AddNotificationEventHandler(IUIAutomationElement *element, int scope, IUnknown *cacheRequest,
                                IUIAutomationNotificationEventHandler *handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveNotificationEventHandler(
        IUIAutomationElement *element, IUIAutomationNotificationEventHandler *handler) = 0;
};
#undef UIA_SLOT

// Holds one reference, released at the end of its scope.
template<class T> class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T **put()
    {
        reset();
        return &m_p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

QString fromBstr(BSTR text)
{
    return text ? QString::fromWCharArray(text, int(SysStringLen(text))) : QString();
}

QString stringProperty(IUIAutomationElement *element, int property)
{
    VARIANT value;
    VariantInit(&value);
    QString text;
    if (SUCCEEDED(element->GetCurrentPropertyValue(property, &value)) && value.vt == VT_BSTR)
        text = fromBstr(value.bstrVal);
    VariantClear(&value);
    return text;
}

int intProperty(IUIAutomationElement *element, int property)
{
    VARIANT value;
    VariantInit(&value);
    int number = 0;
    if (SUCCEEDED(element->GetCurrentPropertyValue(property, &value)) && value.vt == VT_I4)
        number = value.lVal;
    VariantClear(&value);
    return number;
}

// The element a property names (LabeledBy), if any.
QString nameOfElementProperty(IUIAutomationElement *element, int property)
{
    VARIANT value;
    VariantInit(&value);
    QString name;
    if (SUCCEEDED(element->GetCurrentPropertyValue(property, &value)) && value.vt == VT_UNKNOWN &&
        value.punkVal) {
        Ref<IUIAutomationElement> other;
        if (SUCCEEDED(value.punkVal->QueryInterface(kIUIAutomationElement, other.putVoid())))
            name = stringProperty(other.get(), kNameProperty);
    }
    VariantClear(&value);
    return name;
}

// One element under the window, as a client reads it.
struct Seen {
    QString automationId;
    QString name;
    int controlType = 0;
    QString parentName;
    int parentType = 0;
    QString labelName;
};

// The notification events a client heard, from UI Automation's threads.
class NotificationRecorder final : public IUIAutomationNotificationEventHandler {
public:
    struct Heard {
        int kind;
        int processing;
        QString text;
        QString activityId;
    };

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == kIUIAutomationNotificationEventHandler) {
            *object = static_cast<IUIAutomationNotificationEventHandler *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, beyond every call UI Automation makes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE HandleNotificationEvent(IUIAutomationElement *, int kind,
                                                      int processing, BSTR displayString,
                                                      BSTR activityId) override
    {
        const std::lock_guard lock(m_mutex);
        m_heard.push_back({kind, processing, fromBstr(displayString), fromBstr(activityId)});
        return S_OK;
    }

    std::vector<Heard> heard() const
    {
        const std::lock_guard lock(m_mutex);
        return m_heard;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Heard> m_heard;
};

// COM in the multithreaded apartment for the client's thread.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComApartment()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

// Runs `work` on a client thread while the window's thread handles events,
// for at most `timeoutMs`. False when it did not end in time: the thread is
// then left behind, stuck in a call the window never answered.
template<class Work> bool runClient(Work work, int timeoutMs)
{
    std::atomic<bool> done{false};
    std::thread client([&work, &done] {
        work();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (!done) {
        client.detach();
        return false;
    }
    client.join();
    return true;
}

void appendChunk(LogView &log, const QByteArray &bytes)
{
    appendLogLine(log, QStringLiteral("OnRead"));
    appendHexDumpLine(log, "-Receive-  ", reinterpret_cast<const std::uint8_t *>(bytes.data()),
                      std::size_t(bytes.size()));
}
} // namespace

class tst_ui_automation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (runsUnderWine()) {
            HRESULT created = S_OK;
            runClient(
                [&created] {
                    const ComApartment com;
                    Ref<IUIAutomation> automation;
                    created = CoCreateInstance(kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                               kIUIAutomation, automation.putVoid());
                },
                10000);
            QSKIP(qPrintable(
                QStringLiteral("Wine is not Windows: it has no UI Automation client object "
                               "(CoCreateInstance(CUIAutomation): 0x%1), and Wine 8's flat "
                               "client API deadlocks the program's thread at the first step "
                               "below Qt's window element. Runs on Windows 10 1709 or later.")
                    .arg(quint32(created), 8, 16, QLatin1Char('0'))));
        }
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        m_hwnd = reinterpret_cast<HWND>(m_window.winId());
        QVERIFY(m_hwnd);
    }

    void controlsAreReadWithNameAndType_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("controlType");
        QTest::newRow("ip") << "ipEdit"
                            << "ip" << kEdit;
        QTest::newRow("port") << "portEdit"
                              << "port" << kEdit;
        QTest::newRow("msg") << "frameEdit"
                             << "msg" << kEdit;
        QTest::newRow("Status") << "statusEdit"
                                << "Status" << kEdit;
        QTest::newRow("Cycle") << "cycleEdit"
                               << "Cycle" << kEdit;
        QTest::newRow("traffic log") << "trafficLog"
                                     << "Traffic log" << kEdit;
        QTest::newRow("Connect") << "connectButton"
                                 << "Connect" << kButton;
        QTest::newRow("Disconnect") << "disconnectButton"
                                    << "Disconnect" << kButton;
        QTest::newRow("Send") << "sendButton"
                              << "Send" << kButton;
        QTest::newRow("Clear") << "clearButton"
                               << "Clear" << kButton;
        QTest::newRow("Client") << "clientModeButton"
                                << "Client" << kRadioButton;
        QTest::newRow("Server") << "serverModeButton"
                                << "Server" << kRadioButton;
        QTest::newRow("Manual") << "manualButton"
                                << "Manual" << kRadioButton;
        QTest::newRow("Auto") << "autoButton"
                              << "Auto" << kRadioButton;
        QTest::newRow("Mode frame") << "modeFrame"
                                    << "Mode" << kGroup;
        QTest::newRow("Send frame") << "sendModeBox"
                                    << "Send" << kGroup;
        QTest::newRow("ip label") << "ipLabel"
                                  << "ip" << kText;
    }

    void controlsAreReadWithNameAndType()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QFETCH(int, controlType);
        const Seen *seen = find(objectName);
        QVERIFY2(seen, qPrintable(objectName + QLatin1String(" is not in the window's tree")));
        QCOMPARE(seen->name, name);
        QCOMPARE(seen->controlType, controlType);
    }

    // A screen reader names a radio button's group by the group element it
    // sits in, or by the element that labels it.
    void radioButtonsAreReadWithTheirGroup_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("group");
        QTest::newRow("Client") << "clientModeButton"
                                << "Mode";
        QTest::newRow("Server") << "serverModeButton"
                                << "Mode";
        QTest::newRow("Manual") << "manualButton"
                                << "Send";
        QTest::newRow("Auto") << "autoButton"
                              << "Send";
    }

    void radioButtonsAreReadWithTheirGroup()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, group);
        const Seen *seen = find(objectName);
        QVERIFY2(seen, qPrintable(objectName + QLatin1String(" is not in the window's tree")));
        const bool inGroup = seen->parentType == kGroup && seen->parentName == group;
        if (group == QLatin1String("Mode"))
            QEXPECT_FAIL("",
                         "Client and Server are drawn over the Mode frame, not inside it; "
                         "Qt 6.4's UI Automation bridge reports no LabeledBy from their "
                         "label relation",
                         Continue);
        QVERIFY2(inGroup || seen->labelName == group,
                 qPrintable(QStringLiteral("parent '%1' of type %2, labelled by '%3'")
                                .arg(seen->parentName)
                                .arg(seen->parentType)
                                .arg(seen->labelName)));
    }

    // A line the program adds to the log is heard as UI Automation's
    // notification event, with the text the announcer makes of it.
    void newLineRaisesANotification()
    {
        NotificationRecorder recorder;
        std::atomic<bool> registered{false};
        std::atomic<bool> stop{false};
        HRESULT result = S_OK;
        bool notificationsExist = true;
        const HWND hwnd = m_hwnd;
        std::thread client([&] {
            const ComApartment com;
            Ref<IUIAutomation5> automation;
            result = CoCreateInstance(kCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER,
                                      kIUIAutomation5, automation.putVoid());
            Ref<IUIAutomationElement> window;
            if (SUCCEEDED(result))
                result = automation->ElementFromHandle(hwnd, window.put());
            if (SUCCEEDED(result))
                result = automation->AddNotificationEventHandler(window.get(), kTreeScopeSubtree,
                                                                 nullptr, &recorder);
            notificationsExist = result != E_NOINTERFACE && result != REGDB_E_CLASSNOTREG;
            registered = true;
            if (FAILED(result))
                return;
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            automation->RemoveNotificationEventHandler(window.get(), &recorder);
        });
        const auto finish = qScopeGuard([&] {
            stop = true;
            client.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(registered, 30000);
        if (!notificationsExist)
            QSKIP("This Windows has no UI Automation notification events (before 10 1709)");
        QVERIFY2(SUCCEEDED(result), qPrintable(QString::number(quint32(result), 16)));
        // The client's questions made Qt's accessibility active; the handler
        // makes clients listen.
        QTRY_VERIFY(QAccessible::isActive());

        appendChunk(*m_window.trafficLog, QByteArray::fromHex("00010203"));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.heard().empty(), 10000);
        const NotificationRecorder::Heard heard = recorder.heard().front();
        QCOMPARE(heard.text, QStringLiteral("OnRead. -Receive-  00 01 02 03"));
        QCOMPARE(heard.kind, kNotificationKindItemAdded);
        QCOMPARE(heard.processing, kNotificationProcessingAll);
        QCOMPARE(heard.activityId, QStringLiteral("mbwire.log.newLine"));
    }

private:
    // What a client reads of every element under the window; read once.
    const Seen *find(const QString &objectName)
    {
        if (!m_read) {
            m_read = true;
            HRESULT result = S_OK;
            const HWND hwnd = m_hwnd;
            const bool ended = runClient(
                [&] {
                    const ComApartment com;
                    Ref<IUIAutomation> automation;
                    result = CoCreateInstance(kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                              kIUIAutomation, automation.putVoid());
                    Ref<IUIAutomationElement> window;
                    Ref<IUnknown> all;
                    Ref<IUIAutomationElementArray> found;
                    Ref<IUIAutomationTreeWalker> walker;
                    if (SUCCEEDED(result))
                        result = automation->ElementFromHandle(hwnd, window.put());
                    if (SUCCEEDED(result))
                        result = automation->CreateTrueCondition(all.put());
                    if (SUCCEEDED(result))
                        result = automation->get_RawViewWalker(walker.put());
                    if (SUCCEEDED(result))
                        result = window->FindAll(kTreeScopeDescendants, all.get(), found.put());
                    int count = 0;
                    if (SUCCEEDED(result))
                        result = found->get_Length(&count);
                    for (int i = 0; SUCCEEDED(result) && i < count; ++i) {
                        Ref<IUIAutomationElement> element;
                        if (FAILED(found->GetElement(i, element.put())))
                            continue;
                        Seen seen;
                        seen.automationId = stringProperty(element.get(), kAutomationIdProperty);
                        seen.name = stringProperty(element.get(), kNameProperty);
                        seen.controlType = intProperty(element.get(), kControlTypeProperty);
                        seen.labelName = nameOfElementProperty(element.get(), kLabeledByProperty);
                        Ref<IUIAutomationElement> parent;
                        if (SUCCEEDED(walker->GetParentElement(element.get(), parent.put())) &&
                            parent) {
                            seen.parentName = stringProperty(parent.get(), kNameProperty);
                            seen.parentType = intProperty(parent.get(), kControlTypeProperty);
                        }
                        m_seen.push_back(seen);
                    }
                },
                60000);
            if (!ended)
                qWarning("The UI Automation client did not finish reading the window");
            if (FAILED(result))
                qWarning("UI Automation failed: 0x%08x", unsigned(result));
        }
        // Qt makes an element's automation id of the object names from the
        // element up to the first unnamed object.
        for (const Seen &seen : m_seen)
            if (seen.automationId == objectName ||
                seen.automationId.endsWith(QLatin1Char('.') + objectName))
                return &seen;
        return nullptr;
    }

    MainWindow m_window;
    HWND m_hwnd = nullptr;
    bool m_read = false;
    std::vector<Seen> m_seen;
};

int main(int argc, char **argv)
{
    // UI Automation reads real windows: the windows platform, whatever the
    // test environment chose (under Wine, where every case skips, the
    // offscreen platform it gives).
    if (!runsUnderWine())
        qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    tst_ui_automation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_automation.moc"
