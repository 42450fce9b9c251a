#include "platform/font_match_cache.h"

#ifdef __linux__

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MatchFunction = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// fontconfig's own answer, past the kept ones.
FcPattern* fontconfig_answer(FcPattern* pattern) {
  static const auto match = reinterpret_cast<MatchFunction>(
      dlsym(dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD), "FcFontMatch"));
  FcResult result = FcResultNoMatch;
  return match(nullptr, pattern, &result);
}

// A pattern as Qt builds it for a fallback family, with extra objects when asked.
FcPattern* family_pattern(const std::string& family, bool with_weight = false,
                          FcValueBinding binding = FcValueBindingStrong) {
  FcPattern* pattern = FcPatternCreate();
  FcValue value;
  value.type = FcTypeString;
  value.u.s = reinterpret_cast<const FcChar8*>(family.c_str());
  if (binding == FcValueBindingStrong)
    FcPatternAdd(pattern, FC_FAMILY, value, FcTrue);
  else
    FcPatternAddWeak(pattern, FC_FAMILY, value, FcTrue);
  if (with_weight) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  return pattern;
}

std::vector<std::string> installed_families() {
  std::vector<std::string> families;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, all, objects);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
      families.emplace_back(reinterpret_cast<const char*>(name));
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  return families;
}

// Asks through the kept answers; true when the answer is fontconfig's own.
bool answers_as_fontconfig(FcPattern* pattern) {
  FcResult result = FcResultNoMatch;
  FcPattern* kept = FcFontMatch(nullptr, pattern, &result);
  FcPattern* own = fontconfig_answer(pattern);
  const bool same = (kept == nullptr && own == nullptr) || (kept && own && FcPatternEqual(kept, own));
  if (kept) FcPatternDestroy(kept);
  if (own) FcPatternDestroy(own);
  return same;
}

}  // namespace

// The installed families are answered ahead, each as fontconfig answers it, and
// asked of fontconfig no more; a family nobody asked before is asked once.
TEST(FontMatchCache, AnswersEachFamilyAsFontconfigOnce) {
  platform::start_font_match_cache();
  platform::stop_font_match_cache(/*finish_first=*/true);
  const std::vector<std::string> installed = installed_families();
  ASSERT_FALSE(installed.empty());

  const long before = platform::font_matches_asked();
  for (const std::string& family : {installed.front(), installed[installed.size() / 2], installed.back()}) {
    FcPattern* pattern = family_pattern(family);
    EXPECT_TRUE(answers_as_fontconfig(pattern)) << family;
    EXPECT_TRUE(answers_as_fontconfig(pattern)) << family;
    FcPatternDestroy(pattern);
  }
  EXPECT_EQ(platform::font_matches_asked(), before);

  FcPattern* unknown = family_pattern("No Such Family Anywhere");
  EXPECT_TRUE(answers_as_fontconfig(unknown));
  EXPECT_TRUE(answers_as_fontconfig(unknown));
  FcPatternDestroy(unknown);
  EXPECT_EQ(platform::font_matches_asked(), before + 1);
}

// An ask that says more than one strongly bound family goes to fontconfig as it is.
TEST(FontMatchCache, OtherAsksGoToFontconfig) {
  platform::start_font_match_cache();
  platform::stop_font_match_cache(/*finish_first=*/true);
  const std::string family = installed_families().at(0);
  struct Case {
    const char* name;
    bool with_weight;
    FcValueBinding binding;
  };
  for (const Case& c : {Case{"with a weight", true, FcValueBindingStrong},
                        Case{"weakly bound", false, FcValueBindingWeak}}) {
    const long before = platform::font_matches_asked();
    FcPattern* pattern = family_pattern(family, c.with_weight, c.binding);
    EXPECT_TRUE(answers_as_fontconfig(pattern)) << c.name;
    FcPatternDestroy(pattern);
    EXPECT_EQ(platform::font_matches_asked(), before) << c.name;
  }
}

#endif
