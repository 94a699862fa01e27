; The entry of every Brellix DOS program (a .COM image, or the small .EXE that dosimage wraps
; around one): one 64 KB segment holding code, data, heap and stack, with CS = DS = ES = SS = the
; program's PSP. Sets the stack at the top of the segment with the upper half of ESP clear (the
; compiled code addresses the stack through ESP), clears .bss and enters DosStart, which never
; returns.

        bits    16
        section .start progbits alloc exec

        global  _start
        extern  DosStart
        extern  __bss_start
        extern  __bss_end
        extern  __stack_top

_start:
        cld
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cli
        mov     ss, ax
        xor     esp, esp
        mov     sp, __stack_top
        sti
        mov     di, __bss_start
        mov     cx, __bss_end
        sub     cx, di
        xor     al, al
        rep     stosb
        xor     ebp, ebp
        call    dword DosStart
.stop:
        hlt
        jmp     .stop
