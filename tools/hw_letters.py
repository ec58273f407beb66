"""The letters the pen pad knows, per script: independent vowels, consonants, consonant + vowel
sign, and the common conjuncts. Letters are given by their offset in the script's Unicode block,
which is the same for every Indic block (ka 0x15, vowel sign aa 0x3E, virama 0x4D ...).

The conjunct lists are the clusters found in most words of the typing dictionaries (counted once
over build/dicts; Devanagari over hi, mr and ne together), most common first.
"""
import unicodedata

# key: (script name in the font table, block start, languages the script serves)
SCRIPTS = {
    "kn": ("Kannada", 0x0C80, ["kn"]),
    "ta": ("Tamil", 0x0B80, ["ta"]),
    "te": ("Telugu", 0x0C00, ["te"]),
    "ml": ("Malayalam", 0x0D00, ["ml"]),
    "dev": ("Devanagari", 0x0900, ["hi", "mr", "ne"]),
    "bn": ("Bengali", 0x0980, ["bn"]),
    "gu": ("Gujarati", 0x0A80, ["gu"]),
    "pa": ("Gurmukhi", 0x0A00, ["pa"]),
    "or": ("Odia", 0x0B00, ["or"]),
}

NORTH_VOWELS = [0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0F, 0x10, 0x13, 0x14]
SOUTH_VOWELS = [0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0E, 0x0F, 0x10, 0x12, 0x13, 0x14]
VOWELS = {
    "kn": SOUTH_VOWELS, "te": SOUTH_VOWELS, "ml": SOUTH_VOWELS,
    "ta": [0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0E, 0x0F, 0x10, 0x12, 0x13, 0x14],
    "dev": NORTH_VOWELS[:7] + [0x0F, 0x10, 0x11, 0x13, 0x14],
    "bn": NORTH_VOWELS, "gu": NORTH_VOWELS, "or": NORTH_VOWELS,
    "pa": [0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0F, 0x10, 0x13, 0x14],
}
NORTH_SIGNS = [0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x47, 0x48, 0x4B, 0x4C]
SOUTH_SIGNS = [0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C]
SIGNS = {
    "kn": SOUTH_SIGNS, "te": SOUTH_SIGNS,
    "ml": SOUTH_SIGNS[:-1],
    "ta": [0x3E, 0x3F, 0x40, 0x41, 0x42, 0x46, 0x47, 0x48, 0x4A, 0x4B],
    "dev": NORTH_SIGNS, "bn": NORTH_SIGNS, "gu": NORTH_SIGNS, "or": NORTH_SIGNS,
    "pa": [0x3E, 0x3F, 0x40, 0x41, 0x42, 0x47, 0x48, 0x4B, 0x4C],
}
# Consonants that are rare in today's writing.
RARE = {
    "dev": [0x29, 0x31, 0x34], "kn": [0x31], "te": [0x31, 0x34], "ta": [0x36],
    "gu": [0x34], "or": [0x34, 0x35], "ml": [0x29], "pa": [0x33],
}
# Letters outside ka..ha, as whole strings.
EXTRA_CONSONANTS = {
    "bn": ["\u09a1\u09bc", "\u09a2\u09bc", "\u09af\u09bc"],
    "or": ["\u0b21\u0b3c", "\u0b22\u0b3c", "\u0b5f", "\u0b71"],
    "pa": ["\u0a5c"],
}
# Letters that stand alone in writing besides the vowels and consonants.
EXTRA_LETTERS = {
    "ta": ["\u0b83"],
    "ml": ["\u0d7a", "\u0d7b", "\u0d7c", "\u0d7d", "\u0d7e"],
    "bn": ["\u09ce"],
}
# Scripts whose consonant with a visible virama is an everyday letter.
VIRAMA_FORMS = {"ta", "ml"}

CONJUNCTS = {
    "kn": "ಲ್ಲ ನ್ನ ತ್ತ ದ್ದ ಪ್ರ ಕ್ಕ ತ್ರ ಟ್ಟ ಕ್ಷ ಸ್ಥ ಳ್ಳ ಸ್ತ ವ್ಯ ಕ್ರ ತ್ಯ ದ್ರ ಷ್ಟ ರ್ಯ ದ್ಯ ಗ್ರ ಪ್ಪ ಚ್ಚ ಸ್ವ ದ್ಧ ಕ್ತ ರ್ಮ ಧ್ಯ ಮ್ಮ ರ್ವ ರ್ತ ಣ್ಣ ರ್ಥ ಶ್ರ ನ್ಯ ಲ್ಪ ಶ್ವ ರ್ಗ ರ್ಶ ರ್ಣ ಬ್ಬ ಖ್ಯ ಜ್ಞ ಸ್ಕ ತ್ವ",
    "ta": "க்ஷ ஸ்ரீ",
    "te": "ప్ర న్న ట్ట ల్ల క్క ప్ప క్ష త్త త్ర స్త మ్మ చ్చ ద్ద డ్డ ద్ర వ్య గ్ర క్ర ర్య య్య ష్ట ర్త స్థ ద్ధ ర్వ త్య స్వ క్త ర్మ న్య స్ట ద్య శ్ర ర్చ బ్బ వ్వ ళ్ల ర్థ ధ్య జ్ఞ",
    "ml": "ക്ക ത്ത ന്ന ങ്ങ ട്ട പ്പ ച്ച ന്റ പ്ര ണ്ട ല്ല ള്ള റ്റ ക്ഷ മ്പ ത്ര ന്ത ഞ്ഞ മ്മ ങ്ക ണ്ണ സ്ഥ സ്വ ന്ദ ദ്ധ യ്യ ത്യ ര്യ ക്ര വ്യ ഗ്ര സ്സ സ്ത ശ്ര ഞ്ച ദ്യ ക്ത ന്ധ ശ്വ ഷ്ട",
    "dev": "प्र त्र क्ष स्त क्त स्व र्व र्य त्य स्थ व्य क्र त्त र्म ग्र न्य द्ध र्त द्र श्र ज्ञ द्य ष्ट ध्य स्ट र्थ न्त श्व ज्य ल्य न्द र्ण न्न ल्ल त्म ट्ट क्य र्ग त्व",
    "bn": "প্র চ্ছ ক্ষ ত্র ঙ্গ ন্ত ব্য ক্ত স্ত ন্দ র্ম গ্র স্ব স্থ ক্র ষ্ট ত্ত দ্ধ র্ব ত্য র্ত স্ট ন্য জ্ঞ ন্ট ন্ড শ্র ঞ্জ র্য ত্ব র্ণ র্থ ন্ধ শ্ব ল্ল ন্ন ণ্ড জ্ব ব্র",
    "gu": "પ્ર ત્ર ક્ષ સ્ત વ્ય ગ્ર ર્ય સ્વ ર્મ સ્થ ત્ત ક્ર સ્ટ ત્ય ર્વ દ્ધ ક્ત દ્ર શ્ર ર્ત જ્ઞ ન્ય ન્ટ ર્થ બ્ર દ્ય ધ્ય શ્વ ષ્ટ ર્ગ ત્મ લ્લ સ્પ સ્ક ન્ડ ન્સ ર્ણ ર્ક ર્ષ ત્વ",
    "pa": "ਪ੍ਰ ੜ੍ਹ ਲ੍ਹ ਗ੍ਰ ਨ੍ਹ ਕ੍ਰ ਬ੍ਰ ਤ੍ਰ ਟ੍ਰ ਰ੍ਹ ਦ੍ਰ ਮ੍ਰ ਸ੍ਰ ਸ਼੍ਰ ਭ੍ਰ ਮ੍ਹ",
    "or": "ଙ୍କ ପ୍ର ନ୍ତ ଣ୍ଡ କ୍ଷ ଙ୍ଗ ତ୍ର ନ୍ଦ ଷ୍ଟ ସ୍ତ କ୍ତ ଗ୍ର ବ୍ୟ ନ୍ଧ ସ୍ଥ କ୍ର ର୍ବ ର୍ମ ଶ୍ର ଣ୍ଟ ଞ୍ଚ ତ୍ତ ମ୍ବ ତ୍ୟ ମ୍ପ ଦ୍ଧ ଞ୍ଜ ବ୍ର ଦ୍ର ର୍ଥ ନ୍ୟ ନ୍ନ ଷ୍ଠ ଦ୍ୟ ସ୍କ ଜ୍ଞ ଧ୍ୟ ର୍ଷ ସ୍ବ ର୍କ",
}


def _exists(cp):
    return unicodedata.name(chr(cp), "") != ""


def groups(key):
    """The script's letters in the order the pad lists them, in three groups: the letters
    (vowels, consonants, the other letters), the conjuncts, and the syllables (each consonant
    with each vowel sign, and its virama form where that is an everyday letter)."""
    _, base, _ = SCRIPTS[key]
    single = []
    for off in VOWELS[key]:
        if _exists(base + off):
            single.append(chr(base + off))
    if key != "ta":
        single += [chr(base + 0x05) + chr(base + 0x02), chr(base + 0x05) + chr(base + 0x03)]
    consonants = [chr(base + off) for off in range(0x15, 0x3A)
                  if off not in RARE.get(key, []) and _exists(base + off)
                  and unicodedata.category(chr(base + off)) == "Lo"]
    consonants += EXTRA_CONSONANTS.get(key, [])
    single += consonants + EXTRA_LETTERS.get(key, [])
    syllables = []
    for c in consonants:
        for off in SIGNS[key]:
            if _exists(base + off):
                syllables.append(c + chr(base + off))
        if key in VIRAMA_FORMS:
            syllables.append(c + chr(base + 0x4D))
    seen = set()
    out = []
    for group in (single, CONJUNCTS[key].split(), syllables):
        uniq = []
        for s in group:
            s = unicodedata.normalize("NFC", s)
            if s not in seen:
                seen.add(s)
                uniq.append(s)
        out.append(uniq)
    return out


def letters(key):
    return [s for g in groups(key) for s in g]
