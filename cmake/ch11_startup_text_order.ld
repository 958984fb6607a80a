/* The package's code that a short run executes, beside the runner's,
   in the order it first runs: written by scripts/order_startup_text.py (which says why). */
SECTIONS
{
  .text.startup_package :
  {
    *(.text.startup._sub_I_65535_0.0)
    *(.text.startup.main)
    *(.text._ZN4ch117TestAddERN6runner10TestHandleE)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_disposeEv)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutateEmmPKcm)
  }
}
INSERT BEFORE .text;
