#include "platform/font_match_cache.h"

#ifdef TOLVAN_FONT_MATCH_CACHE

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using MatchFunction = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// fontconfig's own FcFontMatch, which the one below stands in front of: looked
// up in fontconfig's library itself, wherever this one was loaded from.
MatchFunction fontconfig_match() {
  static const MatchFunction match = [] {
    void* library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    void* found = library ? dlsym(library, "FcFontMatch") : dlsym(RTLD_NEXT, "FcFontMatch");
    return reinterpret_cast<MatchFunction>(found);
  }();
  return match;
}

struct Answer {
  FcPattern* match = nullptr;
  FcResult result = FcResultNoMatch;
  bool ready = false;
};

struct Cache {
  std::mutex mutex;
  std::condition_variable answered;
  // The configuration the answers hold for: another one is asked directly.
  FcConfig* config = nullptr;
  // Each family's answer; its address stays while others are added.
  std::unordered_map<std::string, Answer> answers;
  std::atomic<bool> on{false};
  std::atomic<bool> stopping{false};
  std::atomic<long> asked{0};
  std::atomic<size_t> next{0};
  std::vector<std::string> ahead;
  std::vector<std::thread> threads;

  ~Cache() {
    stopping = true;
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

FcPattern* hand_out(const Answer& answer, FcResult* result) {
  if (result) *result = answer.result;
  if (answer.match) FcPatternReference(answer.match);
  return answer.match;
}

// The family when the pattern names one family, bound strongly, and nothing else.
bool one_family(FcPattern* pattern, std::string& family) {
  FcPatternIter iter;
  FcPatternIterStart(pattern, &iter);
  if (!FcPatternIterIsValid(pattern, &iter)) return false;
  const char* object = FcPatternIterGetObject(pattern, &iter);
  if (!object || std::strcmp(object, FC_FAMILY) != 0 || FcPatternIterValueCount(pattern, &iter) != 1)
    return false;
  FcValue value;
  FcValueBinding binding;
  if (FcPatternIterGetValue(pattern, &iter, 0, &value, &binding) != FcResultMatch) return false;
  if (value.type != FcTypeString || binding != FcValueBindingStrong) return false;
  if (FcPatternIterNext(pattern, &iter)) return false;
  family = reinterpret_cast<const char*>(value.u.s);
  return true;
}

// The answer for a family, asked of fontconfig once: a second asker waits for
// the first one's answer.
FcPattern* answer_for(Cache& c, const std::string& family, FcResult* result) {
  std::unique_lock lock(c.mutex);
  auto [found, fresh] = c.answers.try_emplace(family);
  Answer& answer = found->second;
  if (!fresh) {
    c.answered.wait(lock, [&answer] { return answer.ready; });
    return hand_out(answer, result);
  }
  lock.unlock();
  // The same pattern Qt builds for a fallback family.
  FcPattern* request = FcPatternCreate();
  FcValue value;
  value.type = FcTypeString;
  value.u.s = reinterpret_cast<const FcChar8*>(family.c_str());
  FcPatternAdd(request, FC_FAMILY, value, FcTrue);
  FcResult found_result = FcResultNoMatch;
  FcPattern* match = fontconfig_match()(nullptr, request, &found_result);
  FcPatternDestroy(request);
  ++c.asked;
  lock.lock();
  answer.match = match;
  answer.result = found_result;
  answer.ready = true;
  c.answered.notify_all();
  return hand_out(answer, result);
}

// The installed families in the order a sans-serif text falls back through
// them, as Qt asks for them.
std::vector<std::string> families_in_fallback_order(FcConfig* config) {
  std::vector<std::string> families;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pattern) return families;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!fonts) return families;
  std::unordered_set<std::string> seen;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
    std::string family(reinterpret_cast<const char*>(name));
    if (seen.insert(family).second) families.push_back(std::move(family));
  }
  FcFontSetDestroy(fonts);
  return families;
}

void work_ahead(Cache& c) {
  while (!c.stopping) {
    const size_t i = c.next++;
    if (i >= c.ahead.size()) return;
    FcPatternDestroy(answer_for(c, c.ahead[i], nullptr));
  }
}

}  // namespace

extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result) {
  Cache& c = cache();
  std::string family;
  if (!c.on.load(std::memory_order_acquire) || config || !pattern || FcConfigGetCurrent() != c.config ||
      !one_family(pattern, family))
    return fontconfig_match()(config, pattern, result);
  return answer_for(c, family, result);
}

namespace platform {

void start_font_match_cache() {
  Cache& c = cache();
  static std::once_flag once;
  std::call_once(once, [&c] {
    if (!fontconfig_match()) return;
    // The configuration is loaded (once for the process) and the work planned
    // on the first thread, so the program's own start does not wait for either.
    // Without a thread (the process's limit reached) every ask goes to fontconfig.
    try {
      c.threads.emplace_back([&c] {
        FcConfig* config = FcConfigGetCurrent();
        if (!config) return;
        std::vector<std::string> families = families_in_fallback_order(config);
        {
          std::lock_guard lock(c.mutex);
          c.config = config;
          c.ahead = std::move(families);
        }
        c.on.store(true, std::memory_order_release);
        std::vector<std::thread> helpers;
        try {
          for (int i = 0; i < 2; ++i) helpers.emplace_back([&c] { work_ahead(c); });
        } catch (const std::system_error&) {
          // Fewer helpers: this thread works through the rest alone.
        }
        work_ahead(c);
        for (std::thread& t : helpers) t.join();
      });
    } catch (const std::system_error&) {
    }
  });
}

void stop_font_match_cache(bool finish_first) {
  Cache& c = cache();
  if (!finish_first) c.stopping = true;
  for (std::thread& t : c.threads)
    if (t.joinable()) t.join();
}

long font_matches_asked() { return cache().asked; }

}  // namespace platform

#else

namespace platform {

void start_font_match_cache() {}
void stop_font_match_cache(bool) {}
long font_matches_asked() { return 0; }

}  // namespace platform

#endif
