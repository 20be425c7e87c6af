#include "dblayer/SqlPlanPreProc.h"

#include "core/Encoding.h"
#include "core/KwUtils.h"
#include "dberrors/DbErrorHandler.h"
#include "dblayer/KwTransaction.h"
#include "fbclient/FbDataSet.h"
#include "fbclient/FbParams.h"

#include <string_view>
#include <utility>

namespace {

constexpr const char* kConstraintColumn = "RDB$CONSTRAINT_NAME";
// Below this length a second lookup is made with one blank appended.
constexpr std::size_t kShortName = 35;

struct TMark {
    const char* Prefix;
    const char* Mark;
};
constexpr TMark kMarks[] = {{"PK_", "P$$$K_"}, {"FK_", "F$$$K_"}};

// The blank normalisation in one pass: no blank after "(" or ",", none before ")" or ",". Replacing
// "( ", " )", ", " and " ," again and again until none is left removes exactly the runs of blanks
// that touch such a character (removing a run joins two characters that are no blanks, so no new
// run comes to touch one), but takes a pass over the text per blank of a run.
std::string FoldBlanks(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != ' ') {
            out += s[i++];
            continue;
        }
        const std::size_t end = s.find_first_not_of(' ', i);
        const bool afterMark = i > 0 && (s[i - 1] == '(' || s[i - 1] == ',');
        const bool beforeMark = end != std::string::npos && (s[end] == ')' || s[end] == ',');
        if (!afterMark && !beforeMark)
            out.append(s, i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? s.size() : end;
    }
    return out;
}

// Where the next constraint name starts at or after `from`: the first prefix right after "(" or ",";
// npos when there is none. `before` stands in front of s[from] (0 at the start of the text).
std::size_t PosWyrInX(std::string_view s, const std::string& prefix, std::size_t from, char before) {
    for (std::size_t at = from; at <= s.size(); ++at) {
        const char lead = at == from ? before : s[at - 1];
        if ((lead == '(' || lead == ',') && s.substr(at).starts_with(prefix))
            return at;
    }
    return std::string_view::npos;
}

// Where the name starting at `start` ends: the first ")" or "," after it; npos for a plan cut
// short.
std::size_t wGetNameEnd(std::string_view s, std::size_t start) {
    return s.find_first_of("),", start);
}

} // namespace

TSqlPlanPreProc::TSqlPlanPreProc(TFbCustomTransaction* transaction) : FQuery(std::make_unique<TFbDataSet>()) {
    FQuery->SetTransaction(transaction);
    if (transaction)
        FQuery->SetDatabase(transaction->DefaultDatabase());
    FQuery->SelectSQL().Assign({"SELECT RDB$CONSTRAINT_NAME, RDB$INDEX_NAME", "FROM RDB$RELATION_CONSTRAINTS",
                                "ORDER BY RDB$CONSTRAINT_NAME"});
}

TSqlPlanPreProc::~TSqlPlanPreProc() = default;

void TSqlPlanPreProc::Open() {
    // As the framework's datasets open: their own transaction is begun on demand, uncounted.
    if (auto* transaction = dynamic_cast<TkwTransaction*>(FQuery->Transaction()))
        if (!transaction->InTransaction() && !transaction->kwBeginTrans("-c"))
            return;
    try {
        FQuery->Open();
        FQuery->Last();
        FQuery->First();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TSqlPlanPreProc::Close() {
    try {
        FQuery->Close();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

bool TSqlPlanPreProc::Active() const noexcept {
    return FQuery->Active();
}

void TSqlPlanPreProc::HandleException(std::exception_ptr error) {
    ::HandleException(FQuery->Database(), "TSqlPlanPreProc", std::move(error), FQuery->SelectSQL().Text(), "",
                      FLastError, FLastIbError, FLastErrorS, nullptr);
}

std::string RewritePlan(const std::string& plan, const TConstraintToKey& constraintToKey) {
    std::string result = plan;
    for (const TMark& mark : kMarks)
        result = RewritePlanPass(result, mark.Prefix, constraintToKey);
    return result;
}

std::string RewritePlanPass(const std::string& plan, const std::string& prefix,
                            const TConstraintToKey& constraintToKey) {
    const std::string s = FoldBlanks(plan);
    // What is done goes to `out`; the rest of s is looked at from `from`, so that every step costs
    // only what it passes over and the pass is linear in the plan. Each search goes on after the
    // last replacement: an index named like another constraint is an index name already, and taking
    // it for a constraint again could go round for ever. In front of the rest stands the last
    // character written (after an empty key, the "(" or "," before the name).
    std::string out;
    out.reserve(s.size());
    for (std::size_t from = 0;;) {
        const std::size_t start = PosWyrInX(s, prefix, from, out.empty() ? '\0' : out.back());
        const std::size_t end = start == std::string::npos ? start : wGetNameEnd(s, start);
        if (end == std::string::npos) {
            out.append(s, from);
            break;
        }
        out.append(s, from, start - from);
        out += constraintToKey(s.substr(start, end - start));
        from = end;
    }
    return TSqlPlanPreProc::ClearMarks(out);
}

std::string TSqlPlanPreProc::ProcessPlan(const std::string& plan) {
    return RewritePlan(plan, [this](const std::string& name) { return InternalConstraintToKey(name); });
}

std::string TSqlPlanPreProc::InternalProcesPlan(const std::string& plan, const std::string& prefix) {
    return RewritePlanPass(plan, prefix, [this](const std::string& name) { return InternalConstraintToKey(name); });
}

std::string TSqlPlanPreProc::InternalConstraintToKey(const std::string& name) {
    std::string key;
    const auto lookUp = [this, &key](const std::string& text) {
        FQuery->First();
        const bool found = FQuery->Locate(kConstraintColumn, {text}, loPartialKey);
        if (found)
            key = FbTrim(FQuery->Fields(1).AsString());
        return found;
    };
    if (!lookUp(name) && Utf8Length(name) < kShortName)
        lookUp(name + " ");
    if (FbTrim(FQuery->Fields(0).AsString()) == FbTrim(FQuery->Fields(1).AsString()))
        for (const TMark& mark : kMarks)
            if (key.starts_with(mark.Prefix)) {
                key.replace(0, 3, mark.Mark);
                break;
            }
    return key;
}

std::string TSqlPlanPreProc::ClearMarks(const std::string& text) {
    return ZastapF("P$$$K_", "PK_", ZastapF("F$$$K_", "FK_", text));
}
