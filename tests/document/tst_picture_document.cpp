// The document's rules, without a view: a new picture gets a new pattern for
// its size, a new pattern takes the next seed, the history steps back and
// forward, whatever is refused changes nothing, and a snapshot keeps what it
// took.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "document/PictureDocument.h"
#include "noise/NoisePattern.h"
#include "seams/Allocation.h"
#include "support/SeedClockStub.h"

namespace quellix::test {
namespace {

std::shared_ptr<const Picture> Plain(std::int32_t width, std::int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rows = PixelBuffer(new std::uint8_t[picture.Bytes()]());
    return std::make_shared<const Picture>(std::move(picture));
}

// The table a width x height picture's pattern of `seed` has.
std::vector<std::int32_t> TableOf(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    std::srand(seed);
    std::vector<std::int32_t> table(RandomTableSize(width, height));
    DrawRandomTable(table);
    return table;
}

std::vector<std::int32_t> Entries(const PictureDocument& document) {
    const std::span<const std::int32_t> entries = document.Table()->Entries();
    return {entries.begin(), entries.end()};
}

// Shows `picture` as the window does once its view has taken it.
void Open(PictureDocument& document, std::shared_ptr<const Picture> picture,
          const std::filesystem::path& file = {}) {
    auto prepared = document.Prepare(std::move(picture), file);
    ASSERT_TRUE(prepared);
    document.Commit(std::move(*prepared));
}

// The clock unfixed seeds come from, stopped where a test puts it.
class ClockTest : public ::testing::Test {
protected:
    std::uint32_t now = 1'700'000'000;
    SeedClockStub clock{[this] { return now; }};
};

using PictureDocumentRules = ClockTest;

TEST_F(PictureDocumentRules, ANewPictureGetsANewPatternDrawnForItsSize) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> fixedSeed;
        std::uint32_t first, second;  // the seeds of the two pictures' patterns
    };
    // Under --seed the seed shown; otherwise the clock, which has moved on.
    const Case cases[] = {
        {"fixed seed", 1000, 1000, 1000},
        {"clock", std::nullopt, 1'700'000'000, 1'700'000'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = 1'700'000'000;
        PictureDocument document(c.fixedSeed);
        document.SetLevel(40);
        Open(document, Plain(700, 485));
        EXPECT_EQ(document.Seed(), c.first);
        EXPECT_EQ(Entries(document), TableOf(700, 485, c.first));
        const RandomTable* firstTable = document.Table();

        ++now;
        Open(document, Plain(120, 80));
        EXPECT_NE(document.Table(), firstTable);
        EXPECT_EQ(document.Seed(), c.second);
        EXPECT_EQ(Entries(document), TableOf(120, 80, c.second));  // 256 entries at least
        EXPECT_EQ(document.Width(), 120);
        EXPECT_EQ(document.Height(), 80);
        EXPECT_EQ(document.Level(), 40);  // the level stays
    }
}

TEST_F(PictureDocumentRules, APictureKeepsItsSourceAndTheNamesItsSavesGet) {
    PictureDocument document;
    EXPECT_EQ(document.ShownPicture(), nullptr);
    Open(document, Plain(8, 8));
    EXPECT_TRUE(document.SourceFile().empty());
    EXPECT_EQ(document.SaveName(), kBuiltInPictureName);
    EXPECT_TRUE(document.SaveFolder().empty());

    const std::filesystem::path file = "/pictures/summer/photo one.final.png";
    Open(document, Plain(8, 8), file);
    EXPECT_EQ(document.SourceFile(), file);
    EXPECT_EQ(document.SaveName(), "photo one.final");
    EXPECT_EQ(document.SaveFolder(), "/pictures/summer");

    // A name relative to the working folder saves beside the file.
    Open(document, Plain(8, 8), "relative.bmp");
    EXPECT_EQ(document.SaveName(), "relative");
    EXPECT_EQ(document.SaveFolder(), std::filesystem::current_path());
}

TEST_F(PictureDocumentRules, NewPatternTakesTheNextSeed) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> fixedSeed;
        std::vector<std::uint32_t> seeds;  // at the picture, then after each New Pattern
    };
    // The clock reads the same seed, then one later, then one earlier: with
    // the clock each new pattern takes its reading, but never the last seed again.
    const std::uint32_t readings[] = {1'700'000'000, 1'700'000'010, 1'600'000'000};
    const Case cases[] = {
        {"fixed seed", 77, {77, 78, 79, 80}},
        {"clock", std::nullopt, {1'700'000'000, 1'700'000'001, 1'700'000'010, 1'600'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = 1'700'000'000;
        PictureDocument document(c.fixedSeed);
        Open(document, Plain(300, 20));
        std::vector<std::uint32_t> seeds = {document.Seed()};
        for (const std::uint32_t reading : readings) {
            now = reading;
            ASSERT_TRUE(document.NextPattern());
            seeds.push_back(document.Seed());
            EXPECT_EQ(Entries(document), TableOf(300, 20, document.Seed()));
        }
        EXPECT_EQ(seeds, c.seeds);
    }
}

TEST_F(PictureDocumentRules, TheHistoryStepsBackAndForwardAndPastItsEndToANewSeed) {
    PictureDocument document(10);
    EXPECT_FALSE(document.HasPreviousPattern());
    Open(document, Plain(300, 20));
    ASSERT_TRUE(document.NextPattern());
    ASSERT_TRUE(document.NextPattern());
    ASSERT_EQ(document.Seed(), 12u);

    std::vector<std::uint32_t> seeds;
    while (document.HasPreviousPattern()) {
        ASSERT_TRUE(document.PreviousPattern());
        seeds.push_back(document.Seed());
        EXPECT_EQ(Entries(document), TableOf(300, 20, document.Seed()));
    }
    EXPECT_EQ(seeds, (std::vector<std::uint32_t>{11, 10}));
    // At the first pattern a step back does nothing.
    const RandomTable* first = document.Table();
    EXPECT_FALSE(document.PreviousPattern());
    EXPECT_EQ(document.Table(), first);

    // A new picture while an earlier pattern is shown keeps that seed and the history.
    Open(document, Plain(120, 80));
    EXPECT_EQ(document.Seed(), 10u);
    seeds.clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(document.NextPattern());
        seeds.push_back(document.Seed());
        EXPECT_EQ(Entries(document), TableOf(120, 80, document.Seed()));
    }
    EXPECT_EQ(seeds, (std::vector<std::uint32_t>{11, 12, 13}));
}

TEST_F(PictureDocumentRules, WithTheClockTheHistoryKeepsTheSeedsItGaveAndALoadJoinsItsEnd) {
    PictureDocument document;
    Open(document, Plain(64, 64));
    // A load while the clock gives the seed shown: the same pattern, no new entry.
    Open(document, Plain(64, 64));
    EXPECT_FALSE(document.HasPreviousPattern());
    ASSERT_TRUE(document.NextPattern());
    EXPECT_EQ(document.Seed(), 1'700'000'001u);

    now += 5;
    ASSERT_TRUE(document.PreviousPattern());
    EXPECT_EQ(document.Seed(), 1'700'000'000u);
    ASSERT_TRUE(document.NextPattern());
    EXPECT_EQ(document.Seed(), 1'700'000'001u);  // from the history, not the clock

    // A load with another clock seed, while an earlier pattern is shown, comes last.
    ASSERT_TRUE(document.PreviousPattern());
    Open(document, Plain(64, 64));
    EXPECT_EQ(document.Seed(), 1'700'000'005u);
    ASSERT_TRUE(document.PreviousPattern());
    EXPECT_EQ(document.Seed(), 1'700'000'001u);
}

// A typed seed draws what --seed draws and joins the end of the history, so
// that the steps back from it pass every pattern of the run; what follows it
// counts on from it under a fixed seed.
TEST_F(PictureDocumentRules, ATypedSeedShowsItsPatternAfterTheLastAndTheStepsGoOnFromIt) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> fixedSeed;
        std::uint32_t afterTyped;  // the seed New Pattern takes after the typed one
    };
    const Case cases[] = {{"fixed seed", 10, 501}, {"clock", std::nullopt, 1'700'000'100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = 1'700'000'000;
        PictureDocument document(c.fixedSeed);
        Open(document, Plain(300, 20));
        now = 1'700'000'050;
        ASSERT_TRUE(document.NextPattern());
        const std::vector<std::uint32_t> run = {c.fixedSeed ? 10u : 1'700'000'000u,
                                                c.fixedSeed ? 11u : 1'700'000'050u};
        ASSERT_EQ(document.Seed(), run[1]);
        ASSERT_TRUE(document.PreviousPattern());  // an earlier pattern is shown

        ASSERT_TRUE(document.TypedPattern(500));
        EXPECT_EQ(document.Seed(), 500u);
        EXPECT_EQ(Entries(document), TableOf(300, 20, 500));
        // The one shown again: nothing new.
        ASSERT_TRUE(document.TypedPattern(500));

        std::vector<std::uint32_t> back;
        while (document.PreviousPattern()) back.push_back(document.Seed());
        EXPECT_EQ(back, (std::vector<std::uint32_t>{run[1], run[0]}));
        ASSERT_TRUE(document.NextPattern());
        ASSERT_TRUE(document.NextPattern());
        EXPECT_EQ(document.Seed(), 500u);
        now = 1'700'000'100;
        ASSERT_TRUE(document.NextPattern());
        EXPECT_EQ(document.Seed(), c.afterTyped);
        EXPECT_EQ(Entries(document), TableOf(300, 20, c.afterTyped));
    }
}

// Everything a later change could reach, to tell that a refusal changed none of it.
struct DocumentState {
    const Picture* picture;
    const RandomTable* table;
    std::uint32_t seed;
    std::filesystem::path file;
    std::string saveName;
    std::filesystem::path saveFolder;
    bool hasPrevious;

    static DocumentState Of(const PictureDocument& document) {
        return {document.ShownPicture().get(), document.Table(),    document.Seed(),
                document.SourceFile(),         document.SaveName(), document.SaveFolder(),
                document.HasPreviousPattern()};
    }
    bool operator==(const DocumentState&) const = default;
};

TEST_F(PictureDocumentRules, WhatIsRefusedOnTheWayChangesNothing) {
    enum class Refusal { kByTheView, kNoMemoryForTheTable };
    for (const auto fixedSeed : {std::optional<std::uint32_t>(5), std::optional<std::uint32_t>()}) {
        for (const Refusal refusal : {Refusal::kByTheView, Refusal::kNoMemoryForTheTable}) {
            SCOPED_TRACE(testing::Message()
                         << (fixedSeed ? "fixed seed" : "clock") << ", "
                         << (refusal == Refusal::kByTheView ? "view" : "memory"));
            now = 1'700'000'000;
            PictureDocument document(fixedSeed);
            Open(document, Plain(300, 20), "/pictures/first.png");
            ASSERT_TRUE(document.NextPattern());
            const DocumentState before = DocumentState::Of(document);

            now += 10;  // a clock seed for the new picture would differ
            if (refusal == Refusal::kNoMemoryForTheTable) {
                FailAllocationAfter(0);
                EXPECT_FALSE(document.Prepare(Plain(120, 80), "/pictures/second.png"));
                FailAllocationAfter(-1);
            } else {
                // Prepared, and dropped when the view refuses it.
                EXPECT_TRUE(document.Prepare(Plain(120, 80), "/pictures/second.png"));
            }
            EXPECT_TRUE(DocumentState::Of(document) == before);

            // A new pattern without memory for its table changes nothing either.
            FailAllocationAfter(0);
            EXPECT_FALSE(document.NextPattern());
            FailAllocationAfter(0);
            EXPECT_FALSE(document.PreviousPattern());
            FailAllocationAfter(0);
            EXPECT_FALSE(document.TypedPattern(before.seed + 100));
            FailAllocationAfter(-1);
            EXPECT_TRUE(DocumentState::Of(document) == before);
            EXPECT_EQ(Entries(document), TableOf(300, 20, before.seed));

            // The seeds go on from where they were: the next is the one the
            // failed step would have given.
            now = 1'600'000'000;
            ASSERT_TRUE(document.NextPattern());
            EXPECT_EQ(document.Seed(), fixedSeed ? before.seed + 1 : now);
            ASSERT_TRUE(document.PreviousPattern());
            ASSERT_TRUE(document.PreviousPattern());
            EXPECT_FALSE(document.HasPreviousPattern());
        }
    }
}

TEST_F(PictureDocumentRules, ASnapshotSharesWhatItTookAndKeepsItThroughLaterChanges) {
    PictureDocument document(1000);
    document.SetLevel(50);
    Open(document, Plain(300, 20));
    const PictureToExport snapshot = document.Snapshot();
    ASSERT_TRUE(snapshot.Valid());
    // Shared, not copied.
    EXPECT_EQ(snapshot.picture, document.ShownPicture());
    EXPECT_EQ(snapshot.table.get(), document.Table());
    // Nothing from the opposite side unless asked.
    EXPECT_EQ(snapshot.edges, EdgeMode::kClamp);

    const Picture* picture = snapshot.picture.get();
    const RandomTable* table = snapshot.table.get();
    ASSERT_TRUE(document.NextPattern());
    document.SetLevel(80);
    document.SetEdgeMode(EdgeMode::kWrap);
    Open(document, Plain(120, 80));
    document.Close();

    EXPECT_EQ(snapshot.picture.get(), picture);
    EXPECT_EQ(snapshot.picture->width, 300);
    EXPECT_EQ(snapshot.table.get(), table);
    EXPECT_EQ(std::vector<std::int32_t>(snapshot.table->Entries().begin(),
                                        snapshot.table->Entries().end()),
              TableOf(300, 20, 1000));
    EXPECT_EQ(snapshot.level, 50);
    EXPECT_EQ(snapshot.edges, EdgeMode::kClamp);
    EXPECT_EQ(snapshot.Description(), "Quellix level 50 seed 1000 edges clamp");
    // Closed: no pattern.
    EXPECT_EQ(document.Snapshot().Description(), "Quellix level 80 seed 0 edges wrap");
    EXPECT_EQ(document.Snapshot().edges, EdgeMode::kWrap);
}

TEST(PictureDocumentLevel, IsKeptWithinTheSlidersRange) {
    struct Case {
        int asked, kept;
    };
    PictureDocument document;
    for (const Case c : {Case{0, 0}, Case{37, 37}, Case{100, 100}, Case{-5, 0}, Case{140, 100}}) {
        document.SetLevel(c.asked);
        EXPECT_EQ(document.Level(), c.kept) << c.asked;
    }
}

}  // namespace
}  // namespace quellix::test
