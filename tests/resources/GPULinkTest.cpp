#include "resources/GPUObject.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

class CountedObject : public GPUObject
{
public:
    explicit CountedObject(bool usable = true) : usable_(usable) {}
    void releaseCacheElement() override { ++releases; }
    bool isUsable() const override { return usable_; }
    int releases = 0;

private:
    bool usable_;
};

TEST(GPULink, TheHandleFollowsSettingDeathsAndRelease)
{
    GPULink link;
    EXPECT_EQ(link.get(), nullptr);
    EXPECT_FALSE(link.isAlive());

    SharedPtr<GPUObject> first(new CountedObject);
    link.set(first);
    EXPECT_EQ(link.get(), first.get());

    // Another object's death moves the generation on: the link checks again and keeps its own.
    {
        SharedPtr<GPUObject> other(new CountedObject);
    }
    EXPECT_EQ(link.get(), first.get());
    EXPECT_TRUE(link.isUsable());

    // The cache drops its only reference (a cleared cache): the link must not hand it out.
    GPUObject* dead = first.get();
    first.reset();
    EXPECT_EQ(link.get(), nullptr) << "handle " << dead << " outlived its object";
    EXPECT_FALSE(link.isAlive());

    SharedPtr<CountedObject> unusable(new CountedObject(false));
    link.set(unusable);
    EXPECT_TRUE(link.isAlive());
    EXPECT_FALSE(link.isUsable());

    link.release();
    EXPECT_EQ(unusable->releases, 1);
    EXPECT_EQ(link.get(), nullptr);
}

} // namespace
