#!/usr/bin/env python3
"""Writes resources/levels.json, the game's level table, from the Unihan readings.

Each level is one character; its record is five strings:
  the character, the answer letters ("c,h,o,u"), the toned pinyin ("[chǒu]"),
  the pronunciation path ("/handian/chou3.mp3") and the key ("chou3").

The reading of each character is the first value of Unihan's kMandarin field (the most
common reading), unless READINGS below names the one a learner is taught for the character
alone. ü is typed "u" in answers and keys, except in the records listed in TYPED_V.

Usage: tools/make-levels.py [--unihan PATH] [--out PATH]
Prints the number of distinct answers of each length.
"""

import argparse
import bz2
import collections
import json
import os
import sys
import unicodedata

# The characters of the levels, level 1 first. Repeats (脍, 纾) are deliberate.
CHARACTERS = (
    "讷丑荏祎疟嬛叱笃昫垚屿川瑾卜乒胤戍毓莜莞娑劾菁骉卵競拗殄弑旖扈谀镌乓讳谡仄吟晞宾舐蔼蟲篡"
    "悖荜炎咄喆麤谬颦罄肆韬鹜崭札贻毳垣偃彝栩悚淼潸倦筝冕唳昇镂缄葺咎昱脍瘠忤肓牍觥筱碾瞠魇翱"
    "渎靡斓珅粲辄摹黜垢疵滥妍迕恻亵惮厄弢斐焕晦菅戛兢矫帙棘磕臼炙皑瓴凛纰嗜毗蕃叵挈榷阑纾歃铄"
    "粟荼骛罔韪幄吼遐殒隅鸩莺琵崎恪晟旎犇彪蹇戎俑蛊艮坎绰翟仆毖旸囿祁虞樊轩谆辕堙栗敝嫉谒纾昍"
    "邑壬裨咤歆瘴笄弦镳郅壤锱佞瓯锹阖寇殚甯寝宥庾晷绉稽雍刽宕闩酉牟昧痈绎濡笫蔑寰戊缛砥儆鹄懵"
    "骞仝焚涸砭赅犷脍戮忖杳溯祟赝蘸傀恣喙殇簇凋钧穹磐黍徙泯讹盎褛摈踉婢悼傣盹舸亘怂紊猥肱皈桀"
    "讧壑盥骸酵溃睚瞰秣谧馁圄蠡莅噎挞酩倜袂睐拈袅葩庖殍粕悭惬莠龊涎锃垠伫"
)

# Readings chosen over kMandarin's first value: the reading of the words in which a learner
# meets the character. A reading without a tone mark is the neutral tone.
READINGS = {
    "卜": "bo",    # 萝卜; kMandarin lists "bo bǔ", the table keeps the neutral-tone reading
    "拗": "ào",    # 拗口; ǎo (拗断) is regional, and the current standard has ào and niù only
    "仆": "pú",    # 仆人, 公仆; pū survives only in 前仆后继
    "傀": "kuǐ",   # 傀儡; guī (傀伟) is literary
    "踉": "liàng",  # 踉跄, read liàngqiàng in the current standard
    "靡": "mǐ",    # 风靡, 萎靡, 所向披靡; mí only in 靡费
    "迕": "wǔ",    # 违迕; the current standard reads wǔ where older dictionaries have wù
    "艮": "gèn",   # the trigram 艮; gěn is a colloquial adjective
    "鹄": "hú",    # 鸿鹄之志; gǔ only in 鹄的
    "蕃": "fán",   # 蕃衍, 蕃茂, the character's own sense; fān only where it stands for 番
    "甯": "nìng",  # the surname, its one use in the current standard; níng is an old form of 宁
}

# Records whose ü is typed "v" (answer "l,v", key "lv3").
TYPED_V = {"褛"}

TONE_MARKS = {"\u0304": 1, "\u0301": 2, "\u030c": 3, "\u0300": 4}
DIAERESIS = "\u0308"

# Records fixed by the game: the first five and the last, exactly as the game shows them.
FIXED = {
    0: ["讷", "n,e", "[nè]", "/handian/ne4.mp3", "ne4"],
    1: ["丑", "c,h,o,u", "[chǒu]", "/handian/chou3.mp3", "chou3"],
    2: ["荏", "r,e,n", "[rěn]", "/handian/ren3.mp3", "ren3"],
    3: ["祎", "y,i", "[yī]", "/handian/yi1.mp3", "yi1"],
    4: ["疟", "n,u,e", "[nüè]", "/handian/nue4.mp3", "nue4"],
    297: ["伫", "z,h,u", "[zhù]", "/handian/zhu4.mp3", "zhu4"],
}


def read_mandarin(path):
    """Returns {character: first kMandarin reading} from Unihan_Readings.txt(.bz2)."""
    opener = bz2.open if path.endswith(".bz2") else open
    wanted = set(CHARACTERS)
    readings = {}
    with opener(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or "\tkMandarin\t" not in line:
                continue
            code, _, value = line.rstrip("\n").split("\t")
            ch = chr(int(code[2:], 16))
            if ch in wanted:
                readings[ch] = value.split()[0]
    return readings


def split_reading(reading):
    """Returns (letters with ü kept, tone 0-4) of a toned pinyin syllable."""
    letters, tone = "", 0
    for c in unicodedata.normalize("NFD", reading):
        if c in TONE_MARKS:
            tone = TONE_MARKS[c]
        elif c == DIAERESIS:
            letters = letters[:-1] + "ü"
        else:
            letters += c
    if not letters or set(letters) - set("abcdefghijklmnopqrstuvwxyzü"):
        raise ValueError(f"unexpected letters in reading {reading!r}")
    return letters, tone


def make_record(ch, reading):
    letters, tone = split_reading(reading)
    typed = letters.replace("ü", "v" if ch in TYPED_V else "u")
    key = f"{typed}{tone}"
    return [ch, ",".join(typed), f"[{unicodedata.normalize('NFC', reading)}]",
            f"/handian/{key}.mp3", key]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unihan", default="/usr/share/unicode/Unihan_Readings.txt.bz2")
    parser.add_argument("--out", default=os.path.join(here, "..", "resources", "levels.json"))
    args = parser.parse_args()

    assert len(CHARACTERS) == 298, len(CHARACTERS)
    mandarin = read_mandarin(args.unihan)
    missing = sorted(set(CHARACTERS) - set(mandarin) - set(READINGS))
    if missing:
        sys.exit(f"no kMandarin reading for {''.join(missing)}")

    table = [make_record(ch, READINGS.get(ch, mandarin.get(ch))) for ch in CHARACTERS]
    for index, record in FIXED.items():
        if table[index] != record:
            sys.exit(f"record {index + 1} is {table[index]}, expected {record}")

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("[\n")
        f.write(",\n".join(json.dumps(r, ensure_ascii=False) for r in table))
        f.write("\n]\n")

    by_length = collections.Counter(len(a) for a in {r[1].replace(",", "") for r in table})
    for length in sorted(by_length):
        print(f"{length}-letter answers: {by_length[length]}")
    print(f"{len(table)} records written to {os.path.relpath(args.out)}")


if __name__ == "__main__":
    main()
