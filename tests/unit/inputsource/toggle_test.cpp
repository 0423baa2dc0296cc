// The Korean/ABC toggle against scripted input sources, with the macOS identifiers.
#include "inputsource/toggle.h"

#include <gtest/gtest.h>

#include <set>

namespace kovala_desktop_lib::inputsource {
namespace {

// The cases below show that a current source counts as Korean by a case-sensitive match on the
// com.apple.inputmethod.Korean prefix.
constexpr const char* korean_2set = "com.apple.inputmethod.Korean.2SetKorean";
constexpr const char* korean_390 = "com.apple.inputmethod.Korean.390Sebulsik";
// ABC is the English target. US is enabled in some cases as a source that is neither Korean nor
// ABC and is never selected.
constexpr const char* abc = "com.apple.keylayout.ABC";
constexpr const char* us = "com.apple.keylayout.US";

// A source that only reports a fixed identifier; a nullopt identifier stands for one that cannot
// be read.
class NamedSource final : public platform::InputSource {
  public:
    explicit NamedSource(std::optional<std::string> id) : id_(std::move(id)) {}
    std::optional<std::string> identifier() const override { return id_; }

  private:
    std::optional<std::string> id_;
};

// Sources as a list of identifiers; records every selection it is asked for.
class ScriptedSources final : public platform::InputSources {
  public:
    // Each case sets these fields before the toggle runs. has_current and current are separate, so
    // "no current source" and "a current source without identifier" can both be scripted.
    bool has_current = true;
    std::optional<std::string> current;
    std::vector<std::string> enabled;
    bool list_fails = false;         // the unfiltered list cannot be had
    std::set<std::string> refusing;  // selections that fail
    std::vector<std::string> selections;

    platform::InputSourcePtr current_source() override {
        if (!has_current) return nullptr;
        return std::make_unique<NamedSource>(current);
    }
    // list_fails affects only this unfiltered list; enabled_sources_with_identifier still answers,
    // which is how the "no list falls back to 2-set" case still reaches 2-set Korean.
    std::optional<std::vector<platform::InputSourcePtr>> enabled_sources() override {
        if (list_fails) return std::nullopt;
        std::vector<platform::InputSourcePtr> sources;
        for (const auto& id : enabled) sources.push_back(std::make_unique<NamedSource>(id));
        return sources;
    }
    std::optional<std::vector<platform::InputSourcePtr>> enabled_sources_with_identifier(
        const std::string& identifier) override {
        std::vector<platform::InputSourcePtr> sources;
        for (const auto& id : enabled) {
            if (id == identifier) sources.push_back(std::make_unique<NamedSource>(id));
        }
        return sources;
    }
    // Every attempt is recorded before a refusal is decided, so selections shows retries in order.
    // A source without identifier is recorded as "".
    bool select(const platform::InputSource& source) override {
        const auto id = source.identifier().value_or("");
        selections.push_back(id);
        if (refusing.count(id)) return false;
        current = id;
        return true;
    }
};

TEST(ToggleKoreanEnglish, CurrentSourceDecidesTheDirection) {
    struct Case {
        const char* name;
        std::optional<std::string> current;  // nothing: no current source
        std::vector<std::string> enabled;
        std::set<std::string> refusing;
        std::vector<std::string> selections;
        std::optional<std::string> after;
        bool list_fails = false;
    };
    // Take "a refused Korean falls back to 2-set" as an example: the current source is ABC, and
    // the first Korean source in the list, 390, is refused, so 2-set is tried next. selections
    // ends as {390, 2-set} and current ends as 2-set.
    const Case cases[] = {
        {"2-set Korean gives ABC", korean_2set, {abc, korean_2set}, {}, {abc}, abc},
        {"any Korean gives ABC", korean_390, {korean_390, abc}, {}, {abc}, abc},
        {"ABC gives the first Korean in list order",
         abc,
         {abc, korean_390, korean_2set},
         {},
         {korean_390},
         korean_390},
        {"no Korean enabled changes nothing", abc, {abc, us}, {}, {}, abc},
        {"Korean without ABC enabled changes nothing",
         korean_2set,
         {korean_2set, us},
         {},
         {},
         korean_2set},
        {"the prefix is case-sensitive",
         "com.apple.inputmethod.korean.2SetKorean",
         {abc, korean_2set},
         {},
         {korean_2set},
         korean_2set},
        {"a shorter identifier is not Korean",
         "com.apple.inputmethod.Korea",
         {abc, korean_390},
         {},
         {korean_390},
         korean_390},
        {"no current source gives Korean",
         std::nullopt,
         {us, korean_390},
         {},
         {korean_390},
         korean_390},
        {"a refused Korean falls back to 2-set",
         abc,
         {korean_390, korean_2set},
         {korean_390},
         {korean_390, korean_2set},
         korean_2set},
        {"a refused fallback is not retried",
         abc,
         {korean_390, korean_2set},
         {korean_390, korean_2set},
         {korean_390, korean_2set},
         abc},
        {"no list falls back to 2-set",
         us,
         {korean_390, korean_2set},
         {},
         {korean_2set},
         korean_2set,
         true},
    };
    // A fresh ScriptedSources per case keeps selections from leaking between cases, and
    // SCOPED_TRACE names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSources sources;
        sources.has_current = c.current.has_value();
        sources.current = c.current;
        sources.enabled = c.enabled;
        sources.refusing = c.refusing;
        sources.list_fails = c.list_fails;
        toggle_korean_english(sources, mac_identifiers());
        EXPECT_EQ(sources.selections, c.selections);
        // An empty after means the current source must be unchanged, so the case's starting
        // current is expected.
        EXPECT_EQ(sources.current, c.after.has_value() ? c.after : c.current);
    }
}

// has_current stays true, so a source exists but reports no identifier. It is not Korean, so the
// toggle goes to the first Korean source enabled.
TEST(ToggleKoreanEnglish, SourceWithoutIdentifierCountsAsNotKorean) {
    ScriptedSources sources;
    sources.current = std::nullopt;  // a source whose identifier cannot be read
    sources.enabled = {abc, korean_2set};
    toggle_korean_english(sources, mac_identifiers());
    EXPECT_EQ(sources.selections, std::vector<std::string>{korean_2set});
}

// source_id maps a null pointer to nullopt and otherwise passes the source's identifier through.
TEST(SourceId, NullSourceHasNoIdentifier) {
    EXPECT_EQ(source_id(nullptr), std::nullopt);
    NamedSource source(abc);
    EXPECT_EQ(source_id(&source), abc);
}

}  // namespace
}  // namespace kovala_desktop_lib::inputsource
