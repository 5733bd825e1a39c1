// SPDX-License-Identifier: Apache-2.0
// The host-interface account clean-up that runs at every change of the
// power state to off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sim_logs.h"
#include "stage_one_test.h"

using testsupport::at_line;
using testsupport::logged;
using Commands = std::vector<std::string>;

namespace {

const std::string kAccounts = "Redfish:AccountService:Accounts:";

std::string account_key(const std::string &id, const std::string &field) {
    return kAccounts + id + ":" + field;
}

}  // namespace

class AccountCleanup : public testsupport::StageOneTest {
  protected:
    void SetUp() override {
        StageOneTest::SetUp();
        server().set("Redfish:HostBooting:Status", "Booting");
    }

    void add_account(const std::string &id, const std::string &user, const std::string &role) {
        server().set(account_key(id, "UserName"), user);
        server().set(account_key(id, "RoleId"), role);
        server().set(account_key(id, "Enabled"), "true");
        server().set(kAccounts + user + ":MemberId", id);
    }

    bool account_present(const std::string &id) {
        return !server().keys(kAccounts + id + ":*").empty();
    }

    // Powers on, then off; returns what the off call sent after the PWM limits.
    Commands power_cycle() {
        sim::set_power_state(1);
        call();
        sim::set_power_state(0);
        Commands seen = monitored_call();
        seen.erase(seen.begin(), seen.begin() + 2);
        return seen;
    }

    // Another client removes the host account 7 and makes an operator's
    // account under the same id.
    void replace_host_account() {
        for (const std::string &key : server().keys(kAccounts + "7:*"))
            server().command({"DEL", key});
        server().command({"DEL", kAccounts + "HostAutoOS_inband:MemberId"});
        add_account("7", "operator", "Administrator");
    }

    // The operator's account is whole, and no clean-up was done.
    void expect_operator_account_whole() {
        EXPECT_EQ(server().get(account_key("7", "UserName")), "operator");
        EXPECT_EQ(server().get(account_key("7", "RoleId")), "Administrator");
        EXPECT_TRUE(server().exists(account_key("7", "Enabled")));
        EXPECT_TRUE(server().exists(kAccounts + "operator:MemberId"));
        EXPECT_FALSE(server().exists("Redfish:DeleteHIAccountsCache"));
    }

    // The four power-off commands end every off call, whatever the clean-up did.
    static void expect_power_off_tail(const Commands &seen) {
        const Commands tail = {"DEL Redfish:HostBooting:Status",
                               "SET Redfish:Chassis:Self:PowerState Off",
                               "SET Redfish:Systems:Self:PowerState Off",
                               "SET Redfish:Systems:Self:Status:State StandbyOffline"};
        ASSERT_GE(seen.size(), tail.size());
        EXPECT_EQ(Commands(seen.end() - 4, seen.end()), tail);
    }
};

TEST_F(AccountCleanup, RoleDecidesWhetherTheHostAccountIsDeleted) {
    struct Case {
        const char *role;
        bool second_administrator;
        bool deleted;
    } cases[] = {
        {"HostInterfaceAdministrator", false, true},
        {"HostInterfaceAdministrator", true, true},
        {"Administrator", false, false},  // the only Administrator stays
        {"Administrator", true, true},
        {"Operator", true, false},
        {"ReadOnly", false, false},
        {"administrator", true, false},  // exact comparison
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.second_administrator ? " with" : " without") +
                     " a second Administrator");
        server().flushall();
        server().set("Redfish:HostBooting:Status", "Booting");
        add_account("1", "operator", c.second_administrator ? "Administrator" : "Operator");
        add_account("7", "HostAutoOS_inband", c.role);

        const Commands seen = power_cycle();
        expect_power_off_tail(seen);
        EXPECT_EQ(account_present("7"), !c.deleted);
        EXPECT_EQ(server().exists(kAccounts + "HostAutoOS_inband:MemberId"), !c.deleted);
        EXPECT_EQ(server().get("Redfish:DeleteHIAccountsCache"), c.deleted ? "true" : "");
        EXPECT_TRUE(account_present("1"));
        EXPECT_TRUE(server().exists(kAccounts + "operator:MemberId"));
        EXPECT_FALSE(server().exists("Redfish:HostBooting:Status"));
    }
}

TEST_F(AccountCleanup, DeletionRunsInOrderBeforeThePowerOffCommands) {
    add_account("7", "HostAutoOS_inband", "HostInterfaceAdministrator");
    const Commands seen = power_cycle();
    const auto at = [&](const std::string &command) {
        return std::find(seen.begin(), seen.end(), command) - seen.begin();
    };
    const Commands in_order = {
        "keys Redfish:AccountService:Accounts:*:UserName",
        "get Redfish:AccountService:Accounts:7:UserName",
        "get Redfish:AccountService:Accounts:7:RoleId",
        "keys Redfish:AccountService:Accounts:*:RoleId",
        // The account's keys are listed before its deletions, which go
        // with the cache flag as one transaction.
        "keys Redfish:AccountService:Accounts:7:*",
        "MULTI",
        "del Redfish:AccountService:Accounts:HostAutoOS_inband:MemberId",
        "SET Redfish:DeleteHIAccountsCache true",
        "EXEC",
        "DEL Redfish:HostBooting:Status",
    };
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        SCOPED_TRACE(in_order[i]);
        ASSERT_LT(at(in_order[i]), static_cast<long>(seen.size()));
        if (i > 0) {
            EXPECT_LT(at(in_order[i - 1]), at(in_order[i]));
        }
    }
    // Each key of the account goes with its own DEL, between listing and cache flag.
    for (const char *field : {"UserName", "RoleId", "Enabled"}) {
        const long del = at("DEL " + account_key("7", field));
        EXPECT_GT(del, at("del Redfish:AccountService:Accounts:HostAutoOS_inband:MemberId"))
            << field;
        EXPECT_LT(del, at("SET Redfish:DeleteHIAccountsCache true")) << field;
    }
    expect_power_off_tail(seen);
}

// Whatever the role, the Administrators are listed and read before the role
// decides; the whole stream of the off call, in the store's listing order.
TEST_F(AccountCleanup, EveryRoleGetsTheAdministratorListing) {
    struct Case {
        const char *what;
        const char *role;  // null: no RoleId key
        bool deleted;
    } cases[] = {
        {"HostInterfaceAdministrator", "HostInterfaceAdministrator", true},
        {"the only Administrator", "Administrator", false},
        {"Operator", "Operator", false},
        {"no role", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server().flushall();
        server().set("Redfish:HostBooting:Status", "Booting");
        add_account("1", "operator", "Operator");
        add_account("7", "HostAutoOS_inband", c.role != nullptr ? c.role : "");
        if (c.role == nullptr) server().command({"DEL", account_key("7", "RoleId")});

        sim::set_power_state(1);
        call();
        // The listings as the store gives them right before the off call.
        const Commands users = server().keys(kAccounts + "*:UserName");
        const Commands roles = server().keys(kAccounts + "*:RoleId");
        Commands own = server().keys(kAccounts + "7:*");
        std::sort(own.begin(), own.end());
        Commands expected = {"keys " + kAccounts + "*:UserName"};
        // The user names are read in one pipelined slice, so the one after
        // the host account's is read too; the first match decides.
        for (const std::string &key : users) expected.push_back("get " + key);
        expected.push_back("get " + account_key("7", "RoleId"));
        expected.push_back("keys " + kAccounts + "*:RoleId");
        for (const std::string &key : roles) expected.push_back("get " + key);
        if (c.deleted) {
            expected.push_back("get " + account_key("7", "UserName"));
            expected.push_back("keys " + kAccounts + "7:*");
            expected.push_back("MULTI");
            expected.push_back("del " + kAccounts + "HostAutoOS_inband:MemberId");
            for (const std::string &key : own) expected.push_back("DEL " + key);
            expected.push_back("SET Redfish:DeleteHIAccountsCache true");
            expected.push_back("EXEC");
        }
        for (const char *tail :
             {"DEL Redfish:HostBooting:Status", "SET Redfish:Chassis:Self:PowerState Off",
              "SET Redfish:Systems:Self:PowerState Off",
              "SET Redfish:Systems:Self:Status:State StandbyOffline"})
            expected.push_back(tail);

        // The account's own listing follows deletions in between, so its
        // order is the store's of that moment: its DELs are compared sorted.
        sim::set_power_state(0);
        Commands seen = monitored_call();
        seen.erase(seen.begin(), seen.begin() + 2);  // the PWM limits
        const auto is_own_del = [](const std::string &command) {
            return command.rfind("DEL " + kAccounts + "7:", 0) == 0;
        };
        const auto first = std::find_if(seen.begin(), seen.end(), is_own_del);
        std::sort(first, std::find_if_not(first, seen.end(), is_own_del));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(account_present("7"), !c.deleted);
    }
}

TEST_F(AccountCleanup, OnlyTheFirstHostAccountInTheListingIsConsidered) {
    add_account("7", "HostAutoOS_a", "HostInterfaceAdministrator");
    add_account("8", "HostAutoOS_b", "HostInterfaceAdministrator");
    const Commands seen = power_cycle();
    // The listing's order is the store's; the first user name read shows it.
    const auto first_read = std::find_if(seen.begin(), seen.end(), [](const std::string &c) {
        return c.rfind("get " + kAccounts, 0) == 0 && c.size() > 9 &&
               c.compare(c.size() - 9, 9, ":UserName") == 0;
    });
    ASSERT_NE(first_read, seen.end());
    const std::string first = first_read->substr(4 + kAccounts.size(), 1);
    const std::string second = first == "7" ? "8" : "7";
    EXPECT_FALSE(account_present(first));
    EXPECT_TRUE(account_present(second));
    // The second account's role is read only in the Administrator listing.
    const auto listing =
        std::find(seen.begin(), seen.end(), "keys Redfish:AccountService:Accounts:*:RoleId");
    EXPECT_EQ(std::count(seen.begin(), listing, "get " + account_key(second, "RoleId")), 0);
    EXPECT_EQ(std::count(listing, seen.end(), "get " + account_key(second, "RoleId")), 1);
}

TEST_F(AccountCleanup, NothingIsDeletedWithoutAUsableHostAccount) {
    struct Case {
        const char *what;
        std::string id;
        std::string user;
    } cases[] = {
        {"no user name holds HostAutoOS", "7", "hostautoos"},
        {"the id segment is not a number", "abc", "HostAutoOS"},
        {"the id segment is 0", "0", "HostAutoOS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server().flushall();
        server().set("Redfish:HostBooting:Status", "Booting");
        add_account(c.id, c.user, "HostInterfaceAdministrator");
        const Commands seen = power_cycle();
        EXPECT_TRUE(account_present(c.id));
        EXPECT_FALSE(server().exists("Redfish:DeleteHIAccountsCache"));
        expect_power_off_tail(seen);
        EXPECT_EQ(
            std::count(seen.begin(), seen.end(), "keys Redfish:AccountService:Accounts:*:RoleId"),
            0);
    }
}

// The account is the one whose key was found, by the key's own text: a
// zero-padded id is not the account with that number, and an id that is
// not all digits names no account.
TEST_F(AccountCleanup, HostAccountIsTheOneItsKeyNames) {
    struct Case {
        const char *fault;
        std::string host_id;
        bool host_deleted;
    } cases[] = {
        {"\"05\" was read as 5 and deleted the Administrator 5", "05", true},
        {"\"5x\" was read as 5", "5x", false},
        {"\"+5\" was read as 5", "+5", false},
        {"\"5:9\" was read as 5", "5:9", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        server().flushall();
        server().set("Redfish:HostBooting:Status", "Booting");
        add_account("5", "operator", "Administrator");
        add_account("6", "second", "Administrator");
        add_account(c.host_id, "HostAutoOS_inband", "HostInterfaceAdministrator");
        const Commands seen = power_cycle();
        EXPECT_EQ(server().get(account_key("5", "UserName")), "operator");
        EXPECT_EQ(server().get(account_key("5", "RoleId")), "Administrator");
        EXPECT_TRUE(server().exists(kAccounts + "operator:MemberId"));
        EXPECT_EQ(account_present(c.host_id), !c.host_deleted);
        EXPECT_EQ(server().exists(kAccounts + "HostAutoOS_inband:MemberId"), !c.host_deleted);
        expect_power_off_tail(seen);
    }
}

TEST_F(AccountCleanup, RoleTextMustFitTwentyNineCharacters) {
    struct Case {
        std::size_t length;
        bool logged_742;
    } cases[] = {{29, false}, {30, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("role of " + std::to_string(c.length));
        server().flushall();
        sim::clear_logs();
        add_account("7", "HostAutoOS", std::string(c.length, 'r'));
        const Commands seen = power_cycle();
        const std::vector<std::string> errors = logged(130, at_line(742));
        EXPECT_EQ(errors.size(), c.logged_742 ? 1u : 0u);
        if (c.logged_742) {
            EXPECT_EQ(errors[0],
                      at_line(742) + "!!-- Buffer Overflow or an error is encountered --!!");
            // The error ends the clean-up before the Administrators are counted.
            EXPECT_EQ(std::count(seen.begin(), seen.end(),
                                 "keys Redfish:AccountService:Accounts:*:RoleId"),
                      0);
        }
        EXPECT_TRUE(account_present("7"));
        expect_power_off_tail(seen);
    }
}

// The member-id key is built by the command from the user name as read, so
// a name too long for a key buffer still has its key deleted with the rest.
TEST_F(AccountCleanup, UserNameOfAnyLengthIsDeletedWithItsMemberIdKey) {
    for (const std::size_t length : {58u, 59u, 300u}) {
        SCOPED_TRACE("user name of " + std::to_string(length));
        server().flushall();
        sim::clear_logs();
        const std::string user = "HostAutoOS" + std::string(length - 10, 'u');
        add_account("7", user, "HostInterfaceAdministrator");
        const Commands seen = power_cycle();
        EXPECT_FALSE(account_present("7"));
        EXPECT_FALSE(server().exists(kAccounts + user + ":MemberId"));
        EXPECT_TRUE(server().exists("Redfish:DeleteHIAccountsCache"));
        EXPECT_TRUE(logged(130, "").empty());
        expect_power_off_tail(seen);
    }
}

// With more accounts than one call reads, the clean-up spreads over calls;
// between the call that found the host account and the one that deletes
// it, another client removed that account and a new one took its id. The
// deletion is of the host's account, never of whatever holds the id now.
TEST_F(AccountCleanup, AnAccountThatTookTheHostAccountsIdMeanwhileStays) {
    server().command({"EVAL", R"(
        for i = 100, 99 + tonumber(ARGV[1]) do
            local prefix = 'Redfish:AccountService:Accounts:'
            redis.call('SET', prefix .. i .. ':UserName', 'user' .. i)
            redis.call('SET', prefix .. i .. ':RoleId', 'Operator')
        end)",
                      "0", "2000"});
    add_account("7", "HostAutoOS_inband", "HostInterfaceAdministrator");
    sim::set_power_state(1);
    call();
    sim::set_power_state(0);
    bool replaced = false;
    for (int calls = 0; calls < 40; ++calls) {
        const Commands seen = monitored_call();
        if (!replaced &&
            std::count(seen.begin(), seen.end(), "get " + account_key("7", "RoleId")) > 0) {
            // Found: its deletion comes at a later call, after the roles.
            ASSERT_TRUE(account_present("7"));
            replace_host_account();
            replaced = true;
        }
    }
    ASSERT_TRUE(replaced);
    expect_operator_account_whole();
    EXPECT_EQ(server().keys(kAccounts + "*:UserName").size(), 2001u);
}

// A clean-up whose transaction the store refused (out of memory) is sent
// again at the next call. Meanwhile another client removed the host account
// and a new one took its id: the deletions sent as they were took the new
// account's keys and left its member-id key behind. The id's user name is
// read again first; when it is another's, the clean-up looks anew.
TEST_F(AccountCleanup, ARefusedDeletionSentAgainSparesAnAccountThatTookTheId) {
    add_account("7", "HostAutoOS_inband", "HostInterfaceAdministrator");
    server().refuse_writes(true);
    power_cycle();
    server().refuse_writes(false);
    ASSERT_TRUE(account_present("7"));
    replace_host_account();
    for (int calls = 0; calls < 3; ++calls) call();
    expect_operator_account_whole();
}
