// One password-proof derivation beside OpenSSL's own PBKDF2 with the same inputs, in the
// same run. The ratio of the two means is the figure to watch (goal: at most 1.05).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "auth/password_proof.hpp"
#include "auth/pbkdf2.hpp"

namespace {

const std::string kPassword = "correct horse battery";
const std::string kSalt = std::string(quorlen::auth::kProofSaltPrefix) + "alice";

void BM_QuorlenPbkdf2(benchmark::State& state) {
  quorlen::auth::Pbkdf2Block out{};
  for (auto _ : state) {
    quorlen::auth::pbkdf2_hmac_sha256(kPassword, kSalt, quorlen::auth::kProofIterations, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_OpenSslPbkdf2(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()),
                      reinterpret_cast<const unsigned char*>(kSalt.data()),
                      static_cast<int>(kSalt.size()),
                      static_cast<int>(quorlen::auth::kProofIterations), EVP_sha256(), 32, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_PasswordProof(benchmark::State& state) {
  for (auto _ : state) {
    auto proof = quorlen::auth::derive_password_proof("  Alice\t", kPassword);
    benchmark::DoNotOptimize(proof);
  }
}

BENCHMARK(BM_QuorlenPbkdf2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PasswordProof)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
