#!/usr/bin/python3
"""Writes output files as the two sites' runs would, with made-up agencies, for the benchmarks of
convert and merge.

    make_outputs.py DIR SITE1_RECORDS SITE2_RECORDS SHARED
    make_outputs.py --later OLD.csv NEW.csv

DIR/site1.csv (code page 932) and DIR/site2.csv (UTF-8 with its mark). SHARED offices are in
both, site 2 writing every other one's license and telephone in full-width forms, and every
1000th twice (two candidates for one site-1 record); a head office and its branch share a
license every 50 records. The same arguments always give the same bytes.

--later writes the site-1 file OLD.csv as a later run might find it, for the benchmark of diff:
1% of the offices gone, 2% with another telephone number, 2% new ones at the end.
"""
import random
import sys

SITE1 = ["会社コード", "会社名", "会社紹介", "サービス内容", "郵便番号", "住所", "電話番号", "FAX番号",
         "交通", "営業時間", "定休日", "代表者", "所属団体名", "免許番号", "主な取扱物件", "会社ホームページ",
         "詳細ページURL"]
SITE2 = SITE1[:14] + ["会社ホームページ", "登録日", "詳細ページURL"]

KANJI = "東西南北山川田中村松本井上木下林森石橋高野小大和光栄住宅不動産建物土地商事開発管理"
KANA = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
PREFS = ["東京都", "大阪府", "神奈川県", "愛知県", "福岡県", "北海道"]
FULL = str.maketrans("0123456789()-", "０１２３４５６７８９（）－")


def words(rng, alphabet, low, high):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def office(rng, n):
    pref = rng.choice(PREFS)
    office = {
        "name": rng.choice(["株式会社", "有限会社", ""]) + words(rng, KANJI + KANA, 3, 10),
        "intro": "" if rng.random() < 0.4 else words(rng, KANJI + KANA + "、。", 20, 200),
        "service": rng.choice(["売買仲介", "賃貸仲介・管理", "売買・賃貸", ""]),
        "zip": "%03d-%04d" % (rng.randint(100, 999), rng.randint(0, 9999)),
        "address": pref + words(rng, KANJI, 2, 4) + "区" + words(rng, KANJI, 2, 4) +
                   "%d-%d-%d" % (rng.randint(1, 9), rng.randint(1, 30), rng.randint(1, 20)),
        "tel": "0%d-%04d-%04d" % (rng.randint(3, 99), rng.randint(0, 9999), rng.randint(0, 9999)),
        "fax": "" if rng.random() < 0.3 else "0%d-%04d-%04d" % (rng.randint(3, 99), rng.randint(0, 9999), rng.randint(0, 9999)),
        "access": words(rng, KANJI, 2, 4) + "駅 徒歩%d分" % rng.randint(1, 20),
        "hours": "9:00～18:00",
        "closed": rng.choice(["水曜日", "日曜・祝日", "水曜日・第2火曜日"]),
        "rep": words(rng, KANJI, 2, 3) + " " + words(rng, KANJI, 1, 2),
        "license": "%s知事(%d)第%05d号" % (pref, rng.randint(1, 15), n % 100000),
        "kinds": rng.choice(["居住用", "事業用", "居住用・事業用", ""]),
        "home": "" if rng.random() < 0.5 else "https://www.example-%d.test/" % n,
        "date": "%04d/%02d/%02d" % (rng.randint(1990, 2024), rng.randint(1, 12), rng.randint(1, 28)),
    }
    return office


def line(values, trailing):
    text = ",".join('"' + v.replace('"', '""') + '"' for v in values) + ("," if trailing else "")
    return text.replace("\n", "\r\n") + "\r\n"


def main():
    folder, n1, n2, shared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(26)
    offices = []
    for n in range(n1 + n2 - shared):
        o = office(rng, n)
        # Every 50th office is the branch of the one before: same license, its own place.
        if n % 50 == 49:
            o["license"] = offices[-1]["license"]
        offices.append(o)
    with open(folder + "/site1.csv", "w", encoding="cp932", newline="") as f:
        f.write(line(SITE1, False))
        for n in range(n1):
            o = offices[n]
            f.write(line(["%07d" % n, o["name"], o["intro"], o["service"], o["zip"], o["address"],
                          o["tel"], o["fax"], o["access"], o["hours"], o["closed"], o["rep"],
                          "（公社）宅地建物取引業協会", o["license"], o["kinds"], o["home"],
                          "https://site1.example.test/agent/%07d" % n], True))
    with open(folder + "/site2.csv", "w", encoding="utf-8-sig", newline="") as f:
        f.write(line(SITE2, False))
        # The shared offices are the last of site 1's; then offices of site 2 alone.
        for n in list(range(n1 - shared, n1)) + list(range(n1, n1 + n2 - shared)):
            o = offices[n]
            license, tel = o["license"], o["tel"]
            if n % 2 == 0:
                license, tel = license.translate(FULL), tel.translate(FULL)
            copies = 2 if n < n1 and n % 1000 == 0 else 1
            for copy in range(copies):
                code = "U%06d" % n + ("-%d" % copy if copy else "")
                f.write(line([code, o["name"], "", o["service"], o["zip"], o["address"], tel,
                              o["fax"], o["access"], "", "", o["rep"], "（公社）全日本不動産協会",
                              license, o["home"], o["date"],
                              "https://site2.example.test/m/" + code], False))


def later(old, new):
    with open(old, encoding="cp932", newline="") as f:
        lines = f.read().split("\r\n")[:-1]
    header, records = lines[0], lines[1:]
    with open(new, "w", encoding="cp932", newline="") as f:
        f.write(header + "\r\n")
        for i, record in enumerate(records):
            if i % 100 == 7:
                continue
            if i % 50 == 3:
                values = record.split('","')
                values[6] = "099-0000-%04d" % (i % 10000)
                record = '","'.join(values)
            f.write(record + "\r\n")
        for i in range(len(records) // 50):
            values = records[i * 37 % len(records)].split('","')
            values[0] = '"N%06d' % i
            f.write('","'.join(values) + "\r\n")


if len(sys.argv) == 4 and sys.argv[1] == "--later":
    later(sys.argv[2], sys.argv[3])
else:
    main()
