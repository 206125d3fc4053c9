/*
 * Describes each reply as a plain struct with a record name and a compile-time list that ties text
 * keys to members, so generic code can walk a record without naming its fields. The records nest
 * by value: the dashboard holds capacity, usage and users, and the usage may hold the platform's
 * report, which is built from one record per service. Because of that nesting, the inner structs
 * must be defined before the outer ones. Capacity and usage are separate trees with their own
 * keys, and nothing here compares them.
 */
#pragma once
// Typed replies of the administration area: the dashboard and the hosting platform's usage
// report. Every field list is in declaration order, which is alphabetical by key and is the
// order of the array form and of writing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

// Counts and byte totals are unsigned integers, while the latency is a double so that it can hold
// a fraction. The initializers make a default-constructed record all zeros.
struct CloudflareD1Usage {
  std::uint64_t databaseCount{};
  double queryLatencyP90Ms{};
  std::uint64_t readQueriesToday{};
  std::uint64_t responseBytesToday{};
  std::uint64_t rowsReadToday{};
  std::uint64_t rowsWrittenToday{};
  std::uint64_t storageBytes{};
  std::uint64_t writeQueriesToday{};
  static constexpr std::string_view kRecordName = "CloudflareD1Usage";
  // A new member needs an entry here at the same alphabetical place. Without one it still
  // compiles, but code that walks this list never sees it. Position matters as well as the key:
  // databaseCount is entry 0 and writeQueriesToday is entry 7, so an insertion shifts every later
  // entry.
  static constexpr auto fields() {
    using R = CloudflareD1Usage;
    return std::tuple{required("databaseCount", &R::databaseCount),
                      required("queryLatencyP90Ms", &R::queryLatencyP90Ms),
                      required("readQueriesToday", &R::readQueriesToday),
                      required("responseBytesToday", &R::responseBytesToday),
                      required("rowsReadToday", &R::rowsReadToday),
                      required("rowsWrittenToday", &R::rowsWrittenToday),
                      required("storageBytes", &R::storageBytes),
                      required("writeQueriesToday", &R::writeQueriesToday)};
  }
};

// Both times are signed, unlike the counters in the neighbouring records, so a difference between
// them can go below zero without wrapping.
struct CloudflarePeriods {
  std::int64_t dailyResetAt{};
  std::int64_t monthlyStartedAt{};
  static constexpr std::string_view kRecordName = "CloudflarePeriods";
  static constexpr auto fields() {
    using R = CloudflarePeriods;
    return std::tuple{required("dailyResetAt", &R::dailyResetAt),
                      required("monthlyStartedAt", &R::monthlyStartedAt)};
  }
};

struct CloudflareR2Usage {
  std::uint64_t bucketCount{};
  std::uint64_t classAOperationsThisMonth{};
  std::uint64_t classBOperationsThisMonth{};
  std::uint64_t objectCount{};
  std::uint64_t storageBytes{};
  // A separate counter, not a sum of the class A and class B members. A total over all three has
  // to be added up by the reader.
  std::uint64_t unclassifiedOperationsThisMonth{};
  static constexpr std::string_view kRecordName = "CloudflareR2Usage";
  static constexpr auto fields() {
    using R = CloudflareR2Usage;
    return std::tuple{required("bucketCount", &R::bucketCount),
                      required("classAOperationsThisMonth", &R::classAOperationsThisMonth),
                      required("classBOperationsThisMonth", &R::classBOperationsThisMonth),
                      required("objectCount", &R::objectCount),
                      required("storageBytes", &R::storageBytes),
                      required("unclassifiedOperationsThisMonth", &R::unclassifiedOperationsThisMonth)};
  }
};

struct CloudflareTurnUsage {
  // An average need not be whole, so this is a double, while the byte totals beside it stay
  // integers.
  double averageConcurrentConnections{};
  std::uint64_t egressBytesThisMonth{};
  std::uint64_t ingressBytesThisMonth{};
  static constexpr std::string_view kRecordName = "CloudflareTurnUsage";
  static constexpr auto fields() {
    using R = CloudflareTurnUsage;
    return std::tuple{required("averageConcurrentConnections", &R::averageConcurrentConnections),
                      required("egressBytesThisMonth", &R::egressBytesThisMonth),
                      required("ingressBytesThisMonth", &R::ingressBytesThisMonth)};
  }
};

struct CloudflareWorkerUsage {
  double cpuTimeP50Ms{};
  double cpuTimeP99Ms{};
  std::uint64_t errorsToday{};
  std::uint64_t requestsToday{};
  std::uint64_t subrequestsToday{};
  // The name is a string of its own, so renaming the struct does not change it. The two have to be
  // edited together to stay equal.
  static constexpr std::string_view kRecordName = "CloudflareWorkerUsage";
  static constexpr auto fields() {
    using R = CloudflareWorkerUsage;
    return std::tuple{required("cpuTimeP50Ms", &R::cpuTimeP50Ms),
                      required("cpuTimeP99Ms", &R::cpuTimeP99Ms),
                      required("errorsToday", &R::errorsToday),
                      required("requestsToday", &R::requestsToday),
                      required("subrequestsToday", &R::subrequestsToday)};
  }
};

// Gathers the per-service records into one report. The members are held by value, so copying a
// report copies all of its figures and shares nothing.
struct CloudflareUsage {
  CloudflareD1Usage d1;
  CloudflarePeriods periods;
  CloudflareR2Usage r2;
  // Sits between r2 and turn because the order is by key and not by kind. Moving it up beside the
  // periods would break the order that the list must keep.
  std::int64_t sampledAt{};
  CloudflareTurnUsage turn;
  CloudflareWorkerUsage worker;
  static constexpr std::string_view kRecordName = "CloudflareUsage";
  static constexpr auto fields() {
    using R = CloudflareUsage;
    return std::tuple{required("d1", &R::d1),           required("periods", &R::periods),
                      required("r2", &R::r2),           required("sampledAt", &R::sampledAt),
                      required("turn", &R::turn),       required("worker", &R::worker)};
  }
};

// Limits are held as data and not as constants, so they arrive with the reply. The keys differ
// from those of the usage record, for example rowsReadDaily here and rowsReadToday there, so a
// comparison must pair them by hand.
struct D1Capacity {
  std::uint64_t accountStorageBytes{};
  std::uint64_t databaseBytes{};
  // Sorts after databaseBytes because the capital "B" comes before the small "s" in a byte-wise
  // comparison. An ordering that ignores case gives the same result here.
  std::uint64_t databases{};
  std::uint64_t rowsReadDaily{};
  std::uint64_t rowsWrittenDaily{};
  std::uint64_t timeTravelDays{};
  static constexpr std::string_view kRecordName = "D1Capacity";
  static constexpr auto fields() {
    using R = D1Capacity;
    return std::tuple{required("accountStorageBytes", &R::accountStorageBytes),
                      required("databaseBytes", &R::databaseBytes),
                      required("databases", &R::databases),
                      required("rowsReadDaily", &R::rowsReadDaily),
                      required("rowsWrittenDaily", &R::rowsWrittenDaily),
                      required("timeTravelDays", &R::timeTravelDays)};
  }
};

// The operation limits are split into class A and class B only. The usage record's unclassified
// count has no limit of its own to be set against.
struct R2Capacity {
  std::uint64_t classAOperationsMonthly{};
  std::uint64_t classBOperationsMonthly{};
  std::uint64_t storageBytesMonthly{};
  static constexpr std::string_view kRecordName = "R2Capacity";
  static constexpr auto fields() {
    using R = R2Capacity;
    return std::tuple{required("classAOperationsMonthly", &R::classAOperationsMonthly),
                      required("classBOperationsMonthly", &R::classBOperationsMonthly),
                      required("storageBytesMonthly", &R::storageBytesMonthly)};
  }
};

struct TurnCapacity {
  std::uint64_t egressBytesMonthly{};
  // A price and not a limit, and the only double among the capacity records. Code that treats
  // every capacity member as an integer would fail on it.
  double overageUsdPerGb{};
  static constexpr std::string_view kRecordName = "TurnCapacity";
  static constexpr auto fields() {
    using R = TurnCapacity;
    return std::tuple{required("egressBytesMonthly", &R::egressBytesMonthly),
                      required("overageUsdPerGb", &R::overageUsdPerGb)};
  }
};

// Mixes limits for a single request, such as cpuMsPerRequest, with the daily requestsDaily. Only
// requestsDaily has the same time span as the usage record's requestsToday.
struct WorkerCapacity {
  std::uint64_t cpuMsPerRequest{};
  std::uint64_t cronTriggers{};
  std::uint64_t memoryBytes{};
  std::uint64_t requestsDaily{};
  std::uint64_t scripts{};
  std::uint64_t simultaneousConnections{};
  std::uint64_t startupMs{};
  std::uint64_t subrequestsPerRequest{};
  std::uint64_t workerBytes{};
  static constexpr std::string_view kRecordName = "WorkerCapacity";
  static constexpr auto fields() {
    using R = WorkerCapacity;
    return std::tuple{required("cpuMsPerRequest", &R::cpuMsPerRequest),
                      required("cronTriggers", &R::cronTriggers),
                      required("memoryBytes", &R::memoryBytes),
                      required("requestsDaily", &R::requestsDaily),
                      required("scripts", &R::scripts),
                      required("simultaneousConnections", &R::simultaneousConnections),
                      required("startupMs", &R::startupMs),
                      required("subrequestsPerRequest", &R::subrequestsPerRequest),
                      required("workerBytes", &R::workerBytes)};
  }
};

// All four parts are required, so the capacity tree has no optional branch, unlike the usage tree.
struct AdminCapacity {
  D1Capacity d1;
  R2Capacity r2;
  TurnCapacity turn;
  WorkerCapacity worker;
  static constexpr std::string_view kRecordName = "AdminCapacity";
  static constexpr auto fields() {
    using R = AdminCapacity;
    return std::tuple{required("d1", &R::d1), required("r2", &R::r2), required("turn", &R::turn),
                      required("worker", &R::worker)};
  }
};

// Combines required counts with two figures that may be missing. A std::optional member is paired
// with optional(...) in the list and a plain member with required(...), so changing one means
// changing the other.
struct AdminUsage {
  std::uint64_t activeSessions{};
  // Empty until set, so a reader must test it before reaching any service figure. The session and
  // user counts stay usable without it.
  std::optional<CloudflareUsage> cloudflare;
  // An empty value means the size is not known, which differs from a known size of 0.
  std::optional<std::uint64_t> databaseBytes;
  std::uint64_t onlineUsers{};
  std::uint64_t totalUsers{};
  static constexpr std::string_view kRecordName = "AdminUsage";
  static constexpr auto fields() {
    using R = AdminUsage;
    return std::tuple{required("activeSessions", &R::activeSessions),
                      optional("cloudflare", &R::cloudflare),
                      optional("databaseBytes", &R::databaseBytes),
                      required("onlineUsers", &R::onlineUsers),
                      required("totalUsers", &R::totalUsers)};
  }
};

struct AdminUser {
  std::uint64_t activeSessions{};
  std::int64_t createdAt{};
  std::string id;
  std::int64_t lastSeenAt{};
  bool online{};
  // Role and status are plain strings, so this record accepts any text in them. Code that branches
  // on either needs a case for a value it does not know.
  std::string role;
  std::string status;
  std::string username;
  static constexpr std::string_view kRecordName = "AdminUser";
  static constexpr auto fields() {
    using R = AdminUser;
    return std::tuple{required("activeSessions", &R::activeSessions),
                      required("createdAt", &R::createdAt), required("id", &R::id),
                      required("lastSeenAt", &R::lastSeenAt), required("online", &R::online),
                      required("role", &R::role),           required("status", &R::status),
                      required("username", &R::username)};
  }
};

// The outermost record, and the last one defined because it holds the others by value.
struct AdminDashboard {
  AdminCapacity capacity;
  std::int64_t generatedAt{};
  AdminUsage usage;
  // Starts as an empty vector. Its length is independent of usage.totalUsers, and nothing here
  // makes the two agree.
  std::vector<AdminUser> users;
  static constexpr std::string_view kRecordName = "AdminDashboard";
  static constexpr auto fields() {
    using R = AdminDashboard;
    return std::tuple{required("capacity", &R::capacity), required("generatedAt", &R::generatedAt),
                      required("usage", &R::usage), required("users", &R::users)};
  }
};

}  // namespace quorlen::records
