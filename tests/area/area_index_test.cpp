#include "area/area_index.h"

#include <gtest/gtest.h>

#include "area/area_fixture.h"
#include "common/qstring_printer.h"

namespace orvel {
namespace {

// Addresses as the sites write them, told with the generated reference data.
TEST(AreaIndexTest, TellsThePrefectureAndTheMunicipalityThatFollows) {
    const Result<AreaIndex> index = AreaIndex::LoadFile(GeneratedReferenceDb());
    ASSERT_TRUE(index) << index.ErrorText().toStdString();
    const struct {
        const char* address;
        const char* prefecture;    // "": not told
        const char* municipality;  // "": not told
    } cases[] = {
        {"東京都千代田区千代田1-1", "東京都", "千代田区"},
        {"〒060-0001　北海道札幌市中央区北一条西2丁目", "北海道", "札幌市"},
        {"神奈川県横浜市西区みなとみらい", "神奈川県", "横浜市"},
        {"神奈川県横浜市", "神奈川県", "横浜市"},
        {"京都府京都市北区", "京都府", "京都市"},
        {"東京都 八王子市旭町", "東京都", "八王子市"},
        {"北海道虻田郡倶知安町北1条", "北海道", "倶知安町"},
        {"奈良県生駒郡斑鳩町", "奈良県", "斑鳩町"},
        {"福島県郡山市朝日", "福島県", "郡山市"},
        {"奈良県大和郡山市北郡山町", "奈良県", "大和郡山市"},
        {"広島県府中市", "広島県", "府中市"},
        {"東京都どこか1-2", "東京都", ""},
        {"大阪市北区梅田", "", ""},
        {"", "", ""},
        {"ＸＸ県１－２", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const AddressArea area = index->Locate(QString::fromUtf8(c.address));
        EXPECT_EQ(area.prefectureName, QString::fromUtf8(c.prefecture));
        EXPECT_EQ(area.prefecture > 0, *c.prefecture != '\0');
        EXPECT_EQ(area.municipalityName, QString::fromUtf8(c.municipality));
        EXPECT_EQ(area.municipality >= 0, *c.municipality != '\0');
    }

    // A municipality is told apart from one of the same name elsewhere, and the wards of one
    // city are one municipality, placed in city-code order.
    const auto at = [&](const char* address) {
        return index->Locate(QString::fromUtf8(address)).municipality;
    };
    EXPECT_NE(at("東京都府中市"), at("広島県府中市"));
    EXPECT_EQ(at("北海道札幌市中央区"), at("北海道札幌市清田区"));
    EXPECT_LT(at("北海道札幌市清田区"), at("北海道函館市"));
    EXPECT_LT(at("東京都千代田区"), at("東京都八王子市"));
    EXPECT_EQ(index->Locate(u"東京都府中市").prefecture, 13);
}

TEST(AreaIndexTest, AMissingDatabaseIsAnError) {
    const Result<AreaIndex> index = AreaIndex::LoadFile(QStringLiteral("/no/such/orv_data.db"));
    ASSERT_FALSE(index);
    EXPECT_FALSE(index.ErrorText().isEmpty());
}

}  // namespace
}  // namespace orvel
