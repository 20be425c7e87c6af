// The plan preprocessor's rewrite on any plan and any constraint list (lines "constraint=index",
// each name at most 63 bytes, before the first NUL, the plan after it), looked up as the database's
// list is: the first constraint in name order that begins with the name, once more with a blank
// appended, an index carrying its constraint's own name marked. The rewrite ends, leaves no mark
// behind, and with an empty list leaves no constraint reference whole (unless the plan itself holds
// a mark); on a short plan it gives what the rewrite's steps as written give (blanks replaced until
// none is left, each name replaced in place). The one-pass rewrite is linear: scripts/fuzz.sh gives
// this target a time limit per input that a step repeated per blank or per name would break on the
// long seeds.
#include "FuzzCheck.h"
#include "dblayer/SqlPlanPreProc.h"
#include "fbclient/FbParams.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

using TConstraints = std::map<std::string, std::string>;

// The longest constraint or index name a database holds (Firebird 4: 63 characters), taken as bytes.
constexpr std::size_t kNameBytes = 63;

std::string LookUp(const TConstraints& list, const std::string& name) {
    for (const std::string& text : {name, name + " "}) {
        const auto it = list.lower_bound(text);
        if (it == list.end() || !it->first.starts_with(text))
            continue;
        std::string key = FbTrim(it->second);
        if (FbTrim(it->first) == key)
            for (const auto& [prefix, mark] : {std::pair("PK_", "P$$$K_"), std::pair("FK_", "F$$$K_")})
                if (key.starts_with(prefix)) {
                    key.replace(0, 3, mark);
                    break;
                }
        return key;
    }
    return {};
}

// The rewrite's steps as written, for one prefix: each blank pattern replaced again and again until
// none is left, then every name replaced in place, the search going on after the last replacement.
// Quadratic, so only short plans are compared with it.
std::string WrittenPass(std::string s, const std::string& prefix, const TConstraints& list) {
    for (const auto& [pattern, replacement] :
         {std::pair("( ", "("), std::pair(" )", ")"), std::pair(", ", ","), std::pair(" ,", ",")})
        for (std::size_t at; (at = s.find(pattern)) != std::string::npos;)
            s.replace(at, 2, replacement);
    const auto next = [&](std::size_t from) {
        const std::size_t at = std::min(s.find("(" + prefix, from), s.find("," + prefix, from));
        return at == std::string::npos ? at : at + 1;
    };
    for (std::size_t start = next(0); start != std::string::npos;) {
        const std::size_t end = s.find_first_of("),", start);
        if (end == std::string::npos)
            break;
        const std::string key = LookUp(list, s.substr(start, end - start));
        s.replace(start, end - start, key);
        start = next(start - 1 + key.size());
    }
    for (const auto& [mark, prefixBack] : {std::pair("F$$$K_", "FK_"), std::pair("P$$$K_", "PK_")})
        for (std::size_t at = 0; (at = s.find(mark, at)) != std::string::npos; at += 3)
            s.replace(at, 6, prefixBack);
    return s;
}

// A reference still whole: a prefix after "(" or "," with a ")" or "," after it.
bool HasWholeReference(const std::string& plan, const std::string& prefix) {
    for (const char* lead : {"(", ","})
        for (std::size_t at = plan.find(lead + prefix); at != std::string::npos; at = plan.find(lead + prefix, at + 1))
            if (plan.find_first_of("),", at + 1) != std::string::npos)
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = FuzzBytes(data, size);
    const std::size_t nul = bytes.find('\0');
    const std::string plan(nul == std::string_view::npos ? bytes : bytes.substr(nul + 1));
    TConstraints list;
    if (nul != std::string_view::npos) {
        TFbStrings lines;
        lines.SetText(bytes.substr(0, nul));
        for (const std::string& line : lines.Lines()) {
            const std::size_t eq = line.find('=');
            // No longer than a database's names can be: a key of kilobytes put in for every one of
            // thousands of names would make output of megabytes, which no time limit could allow.
            list.emplace(line.substr(0, std::min(eq, kNameBytes)),
                         eq == std::string::npos ? std::string() : line.substr(eq + 1, kNameBytes));
        }
    }
    const std::string rewritten = RewritePlan(plan, [&](const std::string& name) { return LookUp(list, name); });
    if (plan.size() <= 2048)
        FuzzCheck(rewritten == WrittenPass(WrittenPass(plan, "PK_", list), "FK_", list),
                  "the rewrite differs from its steps as written");
    FuzzCheck(rewritten.find("P$$$K_") == std::string::npos || plan.find("P$$$K_") != std::string::npos ||
                  std::any_of(list.begin(), list.end(),
                              [](const auto& c) { return c.second.find("$$$") != std::string::npos; }),
              "a mark left in the plan");
    // A mark written in the plan itself turns into its prefix at the end, as the rewrite's own do.
    if (list.empty() && plan.find("$$$K_") == std::string::npos)
        for (const char* prefix : {"PK_", "FK_"})
            FuzzCheck(!HasWholeReference(rewritten, prefix),
                      std::string("a ") + prefix + " reference survived an empty constraint list");
    return 0;
}
