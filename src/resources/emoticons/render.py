#!/usr/bin/python3
# Renders the composer's 45 emoticon pictures (19 x 19 px, emo00.png .. emo44.png) from
# Debian's Noto Color Emoji font. The build only reads the PNGs: run this after changing the
# table below and commit the pictures. Needs fonts-noto-color-emoji and python3-pil.
import os
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
SIZE = 19

# One picture per code, in palette order.
PICTURES = [
    (":)", "\U0001F642"),
    (":s", "\U0001F615"),
    (":@", "\U0001F620"),
    ("(h)", "\U0001F60E"),
    (":p", "\U0001F61B"),
    (":o", "\U0001F62E"),
    (";)", "\U0001F609"),
    (":d", "\U0001F603"),
    (":$", "\U0001F633"),
    (":(", "\U0001F641"),
    (":'(", "\U0001F622"),
    (":|", "\U0001F610"),
    ("(&)", "\U0001F436"),
    ("(@)", "\U0001F431"),
    ("(m)", "\U0001F4AC"),
    (" (u)", "\U0001F494"),
    ("(l)", "\u2764"),
    ("({)", "\U0001F917"),
    ("(})", "\U0001FAC2"),
    ("(a)", "\U0001F607"),
    ("(S)", "\U0001F31C"),
    ("(*)", "\u2B50"),
    ("(~)", "\U0001F39E"),
    ("(i)", "\U0001F4A1"),
    ("(8)", "\U0001F3B5"),
    ("(p)", "\U0001F4F7"),
    ("(^)", "\U0001F382"),
    ("(g)", "\U0001F381"),
    ("(k)", "\U0001F48B"),
    ("(o)", "\U0001F552"),
    ("(w)", "\U0001F940"),
    ("(f)", "\U0001F339"),
    ("(e)", "\U0001F4E7"),
    ("(c)", "\u2615"),
    ("(x)", "\U0001F467"),
    ("(z)", "\U0001F466"),
    ("(t)", "\U0001F4DE"),
    ("(d)", "\U0001F378"),
    ("(b)", "\U0001F37A"),
    ("(%)", "\u26D3"),
    (":[", "\U0001F987"),
    ("(6)", "\U0001F608"),
    ("(?)", "\u2753"),
    ("(y)", "\U0001F44D"),
    ("(n)", "\U0001F44E"),
]

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    # The font holds its colour bitmaps at this one size only.
    font = ImageFont.truetype(FONT, 109)
    glyphs = [glyph for _, glyph in PICTURES]
    assert len(glyphs) == 45
    for k, glyph in enumerate(glyphs):
        big = Image.new("RGBA", (136, 128), (0, 0, 0, 0))
        ImageDraw.Draw(big).text((0, 0), glyph, font=font, embedded_color=True)
        box = big.getbbox()
        big = big.crop(box)
        side = max(big.size)
        square = Image.new("RGBA", (side, side), (0, 0, 0, 0))
        square.paste(big, ((side - big.width) // 2, (side - big.height) // 2))
        small = square.resize((SIZE, SIZE), Image.LANCZOS)
        small.save(os.path.join(here, "emo%02d.png" % k), optimize=True)

if __name__ == "__main__":
    main()
