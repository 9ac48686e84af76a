import razidezu


def test_import():
    assert razidezu.__name__ == "razidezu"
