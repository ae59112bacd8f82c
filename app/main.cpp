// The process entry where SDL does not rename main (its SDLmain library is empty on Linux).
#include "app/rotbench.h"

#if !defined(main)
int main(int argc, char *argv[])
{
    SDL_main(argc, argv);
    return 0;   // a normal quit ends with status 0, whatever SDL_main returned
}
#endif
