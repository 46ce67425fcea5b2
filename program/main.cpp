

#include <cstdio>

int main()
{
    std::printf("Tiskaverun: a pinyin word game (one rare Chinese character per level) and its kits.\n"
                "The platform layer is being built; the game itself is not here yet.\n");
    return 0;
}
