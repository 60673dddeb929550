/*
 * Builds the HTML that stands in for site 1, the numbered agencies to fill it with, and a gzip
 * form of any text. One Site1TestAgency can feed both page builders, so a test can compare what
 * the list and the detail page say about the same agency. Field values go into the markup
 * unescaped: an entity such as &nbsp; reaches the client as an entity, and a < or a quote would
 * change the page's structure.
 */
#include "support/https_site1_pages.h"

#include <zlib.h>

#include <cstdio>

namespace orvel::testing {

// The announced count is independent of blocks.size(), so a page can announce 45 results and show
// 20, as one page of a longer list does. With 0 and no blocks it is a valid empty result.
std::string Site1ListPage(int announced, const std::vector<Site1TestAgency>& blocks) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>検索結果</title>\n</head>\n<body>\n<div class=\"search-header\">\n"
        "  <p class=\"result-count text-red\">\n"
        "    <span class=\"num\">" +
        std::to_string(announced) + "</span>件\n  </p>\n</div>\n";
    for (const Site1TestAgency& a : blocks) {
        page += "<div class=\"search-result-box\">\n";
        page += "  <div class=\"agent-name\">" + a.name + "</div>\n";
        page += "  <p class=\"room-detail-title\">住所</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.address + "</p>\n";
        page += "  <p class=\"room-detail-title\">TEL</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.phone + "</p>\n";
        page += "  <p class=\"room-detail-title\">交通</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.access + "</p>\n";
        page += "  <p class=\"room-detail-title\">営業時間</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.hours + "</p>\n";
        page += "  <p class=\"room-detail-title\">定休日</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.holidays + "</p>\n";
        page += "  <p class=\"room-detail-title\">免許番号</p>\n";
        page += "  <p class=\"room-detail-text\">" + a.license + "</p>\n";
        // Fax, representative, introduction, services and homepage are not in the block; they
        // appear on the detail page alone.
        if (!a.code.empty())
            page += "  <a href=\"/search/zentaku/agent/" + a.code +
                    "/\" class=\"btn detail-btn\">詳細を見る</a>\n";
        page += "</div>\n";
    }
    page += "<div class=\"search-footer\">\n</div>\n</body>\n</html>\n";
    return page;
}

std::string Site1DetailPage(const Site1TestAgency& a) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>" +
        a.name + "</title>\n</head>\n<body>\n<div class=\"agent-detail\">\n";
    page += "  <p class=\"intro text-blue\">" + a.introduction + "</p>\n";
    page += "  <div class=\"ext-content rounded-2\">\n";
    // The line breaks and indentation inside the span become part of its text, so a reader has to
    // trim each service name.
    for (const std::string& service : a.services)
        page += "    <span class=\"service\">\n      " + service + "\n    </span>\n";
    page += "  </div>\n  <div class=\"detail-list mb-3\">\n";
    // Captures page by reference, so each call appends one label and value pair in place; the
    // order of the calls is the order on the page.
    auto item = [&page](const std::string& label, const std::string& value) {
        page += "    <p class=\"detail-item\">" + label + "</p>\n";
        page += "    <p class=\"detail-value\">" + value + "</p>\n";
    };
    item("商号", a.name);
    item("住所", a.address);
    // Phone and fax share one value, for example [TEL]03-1234-0001<br>[FAX]03-9876-0001, which a
    // reader must split.
    item("連絡先", "[TEL]" + a.phone + "<br>[FAX]" + a.fax);
    item("交通", a.access);
    item("営業時間", a.hours);
    item("定休日", a.holidays);
    item("代表者", a.representative);
    item("所属団体名",
         "公益社団法人テスト宅地建物取引業協会<br>公益社団法人全国宅地建物取引業保証協会");
    item("免許番号", a.license);
    page += "  </div>\n";
    // With no homepage the whole link is left out, rather than written with an empty address.
    if (!a.homepage.empty()) {
        page += "  <a href='" + a.homepage + "' target=\"_blank\">\n";
        page += "    <i class=\"icon-home\"></i>ホームページ\n  </a>\n";
    }
    page += "  <p class=\"detail-item\">主な取扱物件</p>\n";
    page += "  <p class=\"detail-value\"><span>売買</span> <span>賃貸</span></p>\n";
    page += "</div>\n</body>\n</html>\n";
    return page;
}

std::vector<Site1TestAgency> MakeSite1Agencies(const std::string& prefix, int count,
                                               int listOnlyEvery) {
    std::vector<Site1TestAgency> agencies;
    for (int i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i);
        Site1TestAgency a;
        // The first test also guards the modulo against a zero divisor. With prefix A, count 5 and
        // listOnlyEvery 2, the agencies 1, 3 and 5 get A0001, A0003 and A0005, while 2 and 4 keep
        // an empty code.
        if (listOnlyEvery <= 0 || i % listOnlyEvery != 0) a.code = prefix + number;
        a.name = std::string("(株)テスト不動産") + number;
        a.address = "〒１００－０００１　東京都千代田区千代田１－" + std::to_string(i);
        a.phone = "03-1234-" + std::string(number);
        a.fax = "03-9876-" + std::string(number);
        a.access = "東京駅&nbsp;徒歩5分";
        a.hours = "9:00～18:00";
        a.holidays = "水曜日　日曜日";
        a.license = "東京都知事(1)第" + std::string(number) + "号";
        a.representative = "山田　太郎";
        a.introduction = "地域に根ざした不動産会社です。";
        a.services = {"売買仲介", "賃貸仲介", "賃貸管理"};
        a.homepage = "https://agency" + std::string(number) + ".example/";
        agencies.push_back(a);
    }
    return agencies;
}

std::string Gzip(const std::string& text) {
    z_stream stream{};
    // 16 + 15: a gzip header around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    // deflateBound needs the initialised stream and gives the largest possible output, so a single
    // deflate call with Z_FINISH is enough and no loop is needed. The surplus is cut off
    // afterwards by total_out. Even empty text yields a gzip header and trailer, so an empty
    // return value means that the initialisation failed.
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace orvel::testing
