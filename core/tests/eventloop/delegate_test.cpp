#include "core/eventloop/delegate.h"

#include "core/string/kstring.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Receiver : DelegateReceiver {
    explicit Receiver(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) { }
    void onValue(int value)
    {
        log->push_back(name + std::to_string(value));
        if (action)
            action();
    }
    void onPlain() { log->push_back(name); }
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> action;
};

TEST(DelegateTest, EmitsOldestConnectionFirstWithArguments)
{
    std::vector<std::string> log;
    delegate<void(int)> d;
    Receiver a(&log, "a"), b(&log, "b");
    d.connect(&a, &Receiver::onValue);
    d.connect([&](int v) { log.push_back("closure" + std::to_string(v)); });
    d.connect(&b, &Receiver::onValue);
    d(7);
    EXPECT_EQ(log, (std::vector<std::string>{"a7", "closure7", "b7"}));
}

TEST(DelegateTest, EmptyDelegateAndRepeatedClear)
{
    delegate<void()> d;
    d.emit();
    EXPECT_TRUE(d.isEmpty());
    int calls = 0;
    d.connect([&] { ++calls; });
    d.clear();
    d.clear();
    d.emit();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(d.isEmpty());
}

TEST(DelegateTest, DestroyedReceiverLeavesOtherConnections)
{
    std::vector<std::string> log;
    delegate<void(int)> d1;
    delegate<void()> d2;
    Receiver keep(&log, "keep");
    auto gone = std::make_unique<Receiver>(&log, "gone");
    d1.connect(gone.get(), &Receiver::onValue);
    d1.connect(&keep, &Receiver::onValue);
    d2.connect(gone.get(), &Receiver::onPlain);
    d2.connect(&keep, &Receiver::onPlain);
    gone.reset();
    d1(1);
    d2();
    EXPECT_EQ(log, (std::vector<std::string>{"keep1", "keep"}));
}

TEST(DelegateTest, ReceiverDisconnectingItselfDuringEmission)
{
    std::vector<std::string> log;
    delegate<void(int)> d;
    Receiver a(&log, "a"), b(&log, "b");
    DelegateReceiver::Handle ha = d.connect(&a, &Receiver::onValue);
    d.connect(&b, &Receiver::onValue);
    a.action = [&] { ha.disconnect(); };
    d(1);
    d(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(DelegateTest, EarlierCallDisconnectsOrDestroysALaterOne)
{
    std::vector<std::string> log;
    delegate<void(int)> d;
    Receiver a(&log, "a");
    auto b = std::make_unique<Receiver>(&log, "b");
    Receiver c(&log, "c");
    d.connect(&a, &Receiver::onValue);
    d.connect(b.get(), &Receiver::onValue);
    DelegateReceiver::Handle hc = d.connect(&c, &Receiver::onValue);
    a.action = [&] {
        b.reset();
        hc.disconnect();
    };
    d(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a1"}));
}

TEST(DelegateTest, ReceiverDestroyingItselfInsideItsCall)
{
    std::vector<std::string> log;
    delegate<void(int)> d;
    auto* self = new Receiver(&log, "self");
    Receiver after(&log, "after");
    d.connect(self, &Receiver::onValue);
    d.connect(&after, &Receiver::onValue);
    self->action = [self] { delete self; };
    d(3);
    d(4);
    EXPECT_EQ(log, (std::vector<std::string>{"self3", "after3", "after4"}));
}

TEST(DelegateTest, ConnectionAddedDuringEmissionWaitsForTheNext)
{
    delegate<void()> d;
    int late = 0;
    bool added = false;
    d.connect([&] {
        if (!added) {
            added = true;
            d.connect([&] { ++late; });
        }
    });
    d();
    EXPECT_EQ(late, 0);
    d();
    EXPECT_EQ(late, 1);
}

TEST(DelegateTest, HandleOutlivesEitherEnd)
{
    std::vector<std::string> log;
    DelegateReceiver::Handle fromDelegate, fromReceiver;
    Receiver keep(&log, "keep");
    {
        delegate<void(int)> d;
        fromDelegate = d.connect(&keep, &Receiver::onValue);
        EXPECT_TRUE(fromDelegate.isConnected());
    }
    EXPECT_FALSE(fromDelegate.isConnected());
    fromDelegate.disconnect();

    delegate<void(int)> d;
    {
        Receiver gone(&log, "gone");
        fromReceiver = d.connect(&gone, &Receiver::onValue);
    }
    EXPECT_FALSE(fromReceiver.isConnected());
    fromReceiver.disconnect();
    fromReceiver.disconnect();
    d(1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(d.isEmpty());
}

TEST(DelegateTest, TextArgumentsReachEveryConnection)
{
    delegate<void(const KString&)> changed;
    std::vector<KString> got;
    changed.connect([&](const KString& text) { got.push_back(text); });
    changed.connect([&](const KString& text) { got.push_back(text + KString("!")); });
    changed(KString("path"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], KString("path"));
    EXPECT_EQ(got[1], KString("path!"));
}

TEST(DelegateTest, ManyConnectionsInOrder)
{
    delegate<void(int)> d;
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        d.connect([&seen, i](int) { seen.push_back(i); });
    d(0);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

} // namespace
