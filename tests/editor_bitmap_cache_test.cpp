// The skin cache shared by every editor of the process: one decoded picture per id while any
// editor lives, freed with the last one, ids outside its slots refused, and no endless wait when
// it has no lock.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "editor/bitmap_cache.h"
#include "editor/synth_editor.h"
#include "framework/timed_lock.h"
#include "platform/gui/bitmap.h"

namespace {

// Editors without an engine: the cache is all they use here.
std::unique_ptr<SynthEditor_c> MakeEditor(int32_t mainId = 128, int32_t backId = 255)
{
    return std::make_unique<SynthEditor_c>(nullptr, 1030, mainId, backId);
}

constexpr int32_t kCachedStrip = 130;

} // namespace

TEST(EditorBitmapCache, TwoEditorsShareOnePictureAndTheLastOneFreesIt)
{
    SkinBitmapCache_c& cache = SkinBitmapCache_c::Process();
    ASSERT_EQ(cache.GetEditorCount(), 0);
    auto first = MakeEditor();
    auto second = MakeEditor();
    EXPECT_EQ(cache.GetEditorCount(), 2);
    qx::gui::CBitmap* strip = first->LoadBitmap(kCachedStrip);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(second->LoadBitmap(kCachedStrip), strip);
    EXPECT_EQ(first->GetMainBackground(), second->GetMainBackground());
    EXPECT_EQ(strip->getWidth(), 39);
    EXPECT_TRUE(first->IsSkinLoaded());

    first.reset();
    EXPECT_TRUE(cache.IsCached(kCachedStrip));
    EXPECT_EQ(second->LoadBitmap(kCachedStrip), strip);
    second.reset();
    EXPECT_EQ(cache.GetEditorCount(), 0);
    EXPECT_FALSE(cache.IsCached(kCachedStrip));
    EXPECT_FALSE(cache.IsCached(128));

    // The next editor decodes the pictures again.
    auto third = MakeEditor();
    EXPECT_FALSE(cache.IsCached(kCachedStrip));
    ASSERT_NE(third->LoadBitmap(kCachedStrip), nullptr);
    EXPECT_TRUE(cache.IsCached(kCachedStrip));
}

TEST(EditorBitmapCache, IdsOutsideTheSlotsGiveNothing)
{
    Lock_c lock;
    SkinBitmapCache_c cache(&lock);
    cache.Register();
    struct Case {
        int32_t id;
        bool given;
    };
    for (const Case& c : {Case{0, true}, Case{600, true}, Case{601, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(cache.Load(c.id) != nullptr, c.given);
        EXPECT_EQ(cache.IsCached(c.id), c.given);
    }
    cache.Release();
    EXPECT_FALSE(cache.IsCached(600));
}

TEST(EditorBitmapCache, MissingPicturesLeaveTheSkinUnloaded)
{
    struct Case {
        const char* what;
        int32_t mainId;
        int32_t backId;
        bool loaded;
    };
    const Case cases[] = {
        {"main and back", 128, 255, true},
        {"main without back page", 128, -1, true},
        {"main outside the slots", 601, 255, false},
        {"back outside the slots", 128, 601, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = MakeEditor(c.mainId, c.backId);
        EXPECT_EQ(editor->IsSkinLoaded(), c.loaded);
        EXPECT_EQ(editor->GetBackBackground() == nullptr, c.backId < 0 || c.backId > 600);
    }
}

TEST(EditorBitmapCache, CacheWithoutALockStillCountsAndShares)
{
    // A lock that could not be created must neither be waited for nor skip the bookkeeping.
    SkinBitmapCache_c cache(nullptr);
    cache.Register();
    cache.Register();
    qx::gui::CBitmap* strip = cache.Load(kCachedStrip);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(cache.Load(kCachedStrip), strip);
    EXPECT_EQ(cache.GetEditorCount(), 2);
    cache.Release();
    EXPECT_TRUE(cache.IsCached(kCachedStrip));
    cache.Release();
    EXPECT_EQ(cache.GetEditorCount(), 0);
    EXPECT_FALSE(cache.IsCached(kCachedStrip));
}

TEST(EditorBitmapCache, EditorsOnTwoThreadsShareTheCache)
{
    // Editors of two plug-in instances come and go on their own threads (small pictures only).
    constexpr int32_t kHandle = 199;
    auto churn = [] {
        for (int i = 0; i < 40; ++i) {
            auto editor = MakeEditor(kHandle, -1);
            EXPECT_NE(editor->LoadBitmap(kCachedStrip + (i % 3)), nullptr);
            EXPECT_TRUE(editor->IsSkinLoaded());
        }
    };
    std::thread a(churn);
    std::thread b(churn);
    a.join();
    b.join();
    EXPECT_EQ(SkinBitmapCache_c::Process().GetEditorCount(), 0);
}
