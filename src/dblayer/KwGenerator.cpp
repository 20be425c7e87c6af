/*
 * Hands out database generator values: TkwGetGenerator keeps one TkwGenerator per upper-cased name
 * on its own read-only transaction, and begins that transaction on a request whenever it is
 * inactive. Each TkwGenerator runs its prepared GEN_ID statement only when its buffer is empty,
 * then serves the fetched block from a deque.
 */
#include "dblayer/KwGenerator.h"

#include "core/Encoding.h"
#include "core/Exception.h"
#include "dblayer/KwTransaction.h"
#include "fbclient/FbQuery.h"

#include <cstdint>

TkwGenerator::TkwGenerator(const std::string& name, TFbCustomTransaction* transaction, int bufferSize)
    : fName(name), fBufferSize(bufferSize) {
    if (bufferSize < 1)
        throw Exception("Generator GEN_" + name + ": the buffer size " + std::to_string(bufferSize) +
                        " is below 1.");
    fQueryGen = std::make_unique<TFbQuery>(nullptr);
    fQueryGen->SetDatabase(transaction ? transaction->DefaultDatabase() : nullptr);
    fQueryGen->SetTransaction(transaction);
    fQueryGen->SetSQLText("SELECT GEN_ID(GEN_" + name + ", " + std::to_string(bufferSize) +
                          ") from RDB$DATABASE");
    fQueryGen->Prepare();
}

TkwGenerator::~TkwGenerator() {
    try {
        fQueryGen->Close();
    } catch (...) {
        // The statement goes anyway; a failed close of its cursor changes nothing here.
    }
}

std::int64_t TkwGenerator::GetBufferedId() {
    if (fBufferedIdList.empty() && !fExhausted) {
        fQueryGen->ExecQuery();
        // The server steps the generator in 64-bit two's complement and wraps past the largest value
        // without a word: the block is the buffer size of values after the one before the step, and
        // those beyond the largest value are none the generator may give.
        const std::int64_t last = fQueryGen->Fields(0).AsInt64();
        // The subtraction is done unsigned so that a wrapped server result cannot overflow: buffer
        // 3 and result 10 give 7, hence the block 8, 9, 10, while result INT64_MIN+1 gives
        // INT64_MAX-1.
        const auto before = static_cast<std::int64_t>(static_cast<std::uint64_t>(last) -
                                                      static_cast<std::uint64_t>(fBufferSize));
        for (int step = 1; step <= fBufferSize && !fExhausted; ++step) {
            // Stops before before+step would overflow: from INT64_MAX-1 with buffer 3, step 1
            // yields INT64_MAX and step 2 sets fExhausted, so later refills are skipped.
            fExhausted = before > INT64_MAX - step;
            if (!fExhausted)
                fBufferedIdList.push_back(before + step);
        }
    }
    // Reached only after exhaustion, because a refill while not exhausted always either adds the
    // first step or sets fExhausted.
    if (fBufferedIdList.empty())
        throw Exception("Generator GEN_" + fName + " has passed its largest value " + std::to_string(INT64_MAX) +
                        ": it gives no further values.");
    const std::int64_t value = fBufferedIdList.front();
    fBufferedIdList.pop_front();
    return value;
}

std::int32_t TkwGenerator::GetId() {
    // Goes through unsigned so that values beyond 32 bits wrap modulo 2^32 instead of being an
    // out-of-range signed conversion.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetBufferedId()));
}

TkwGetGenerator::TkwGetGenerator(TFbCustomDatabase* database, int bufferSize)
    : FDatabase(database), FTransaction(std::make_unique<TkwTransaction>(nullptr)), FBufferSize(bufferSize) {
    FTransaction->SetDefaultDatabase(database);
    FTransaction->SetAsReadOnly(true);
}

TkwGetGenerator::~TkwGetGenerator() = default;

void TkwGetGenerator::CheckTransaction() {
    if (!FTransaction->InTransaction())
        FTransaction->kwBeginTrans("");
}

std::unique_ptr<TkwGenerator> TkwGetGenerator::CreateGenerator(const std::string& name,
                                                               TFbCustomTransaction* transaction) {
    return std::make_unique<TkwGenerator>(name, transaction, FBufferSize);
}

TkwGenerator& TkwGetGenerator::Generator(const std::string& name) {
    CheckTransaction();
    // Upper-casing the key makes names written in any case share one generator and one buffer.
    const std::string key = UpperCase(name);
    auto it = FGeneratorList.find(key);
    if (it == FGeneratorList.end())
        it = FGeneratorList.emplace(key, CreateGenerator(name, FTransaction.get())).first;
    return *it->second;
}

std::int32_t TkwGetGenerator::GetIdValue(const std::string& name) {
    return Generator(name).GetId();
}

std::int64_t TkwGetGenerator::GetIdValue64(const std::string& name) {
    return Generator(name).GetId64();
}
