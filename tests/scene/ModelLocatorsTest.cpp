#include "core/SharedPtr.h"
#include "resources/Model.h"
#include "scene/Locator.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

SharedPtr<Locator> makeLocator(const char* name)
{
    return SharedPtr<Locator>(new Locator(String(name), Transform()));
}

} // namespace

TEST(ModelLocators, EmptyModelGivesNullByNameAndIndex)
{
    Model model("m");
    EXPECT_EQ(model.getLocator(String("hand")), nullptr);
    EXPECT_EQ(model.getLocator(0u), nullptr);
}

TEST(ModelLocators, FindsEveryNameInASortedListAndMissesOthers)
{
    Model model("m");
    const char* names[] = {"tail", "Head", "hand", "eye", "foot", "arm", "zz"};
    for (const char* name : names)
        model.locators.add(makeLocator(name));
    model.locators.sort();
    ASSERT_TRUE(model.locators.isSorted());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Locator* found = model.getLocator(String(name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->get_name(), String(name));
    }
    for (const char* missing : {"head", "Hand", "", "a", "zzz", "han"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(model.getLocator(String(missing)), nullptr);
    }
}

TEST(ModelLocators, UnsortedListIsScannedAndGivesTheFirstMatch)
{
    Model model("m");
    SharedPtr<Locator> first = makeLocator("hand");
    model.locators.add(makeLocator("tail"));
    model.locators.add(first);
    model.locators.add(makeLocator("arm"));
    model.locators.add(makeLocator("hand"));
    ASSERT_FALSE(model.locators.isSorted());
    EXPECT_EQ(model.getLocator(String("hand")), first.get());
    EXPECT_NE(model.getLocator(String("arm")), nullptr);
    EXPECT_EQ(model.getLocator(String("leg")), nullptr);
}

TEST(ModelLocators, ByIndexReturnsTheEntryAndNullOutOfRange)
{
    Model model("m");
    SharedPtr<Locator> a = makeLocator("a");
    model.locators.add(a);
    model.locators.add(SharedPtr<Locator>());
    EXPECT_EQ(model.getLocator(0u), a.get());
    EXPECT_EQ(model.getLocator(1u), nullptr);
    EXPECT_EQ(model.getLocator(2u), nullptr);
    EXPECT_EQ(model.getLocator(UINT32_MAX), nullptr);
}
