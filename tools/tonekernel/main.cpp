// tonekernel: reads binarization kernel cases as JSON on standard input and prints their results.
#include <iostream>
#include <iterator>

#include "ToneKernel.h"

int main()
{
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << RunToneKernelCases(in) << "\n";
    return 0;
}
