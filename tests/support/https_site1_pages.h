#pragma once

#include <string>
#include <vector>

namespace orvel::testing {

// One agency as the site-1 test pages show it (UTF-8 texts as they stand on the page).
struct Site1TestAgency {
    std::string code;  // empty: the list block has no detail link
    std::string name;
    std::string address;
    std::string phone;
    std::string fax;
    std::string access;
    std::string hours;
    std::string holidays;
    std::string license;
    std::string representative;
    std::string introduction;
    std::vector<std::string> services;
    std::string homepage;
};

// A result list in the site's layout: the announced count, then one block per agency.
std::string Site1ListPage(int announced, const std::vector<Site1TestAgency>& blocks);

// The detail page of an agency in the site's layout.
std::string Site1DetailPage(const Site1TestAgency& agency);

// `count` agencies with codes prefix + "0001", prefix + "0002", ...; every `listOnlyEvery`-th
// one (when > 0) has no detail link.
std::vector<Site1TestAgency> MakeSite1Agencies(const std::string& prefix, int count,
                                               int listOnlyEvery = 0);

// `text` compressed as gzip, as a site sends it with "Content-Encoding: gzip".
std::string Gzip(const std::string& text);

}  // namespace orvel::testing
