; DOS EXEC and the break guards for the Brellix DOS programs (called from 16-bit code built by
; g++ -m16: 32-bit near calls, arguments on the stack as 32-bit words, result in EAX).

        bits    16
        section .text

        global  DosExec
        global  DosBreakHandler
        global  DosCriticalHandler

; int DosExec(const char* name, void* parameter_block): INT 21h AX=4B00h with DS:DX = name and
; ES:BX = the block (all in the program's segment). Gives 0, or the DOS error code. DOS may
; leave any register changed, the stack included, so SS:ESP is kept in the code segment.
DosExec:
        push    ebp
        push    ebx
        push    esi
        push    edi
        push    ds
        push    es
        mov     edx, [esp + 24]       ; name: above it the return address, four registers, DS, ES
        mov     ebx, [esp + 28]       ; parameter block
        mov     [cs:saved_esp], esp
        mov     [cs:saved_ss], ss
        mov     ax, 0x4B00
        int     0x21
        cli
        mov     ss, [cs:saved_ss]
        mov     esp, [cs:saved_esp]
        sti
        jc      .failed
        xor     eax, eax
        jmp     .done
.failed:
        movzx   eax, ax
.done:
        pop     es
        pop     ds
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret

saved_esp:
        dd      0
saved_ss:
        dw      0

; INT 23h: Ctrl-C and Ctrl-Break are ignored (IRET: go on).
DosBreakHandler:
        iret

; INT 24h: a critical error fails the DOS call (AL = 3) instead of asking Abort, Retry, Fail.
DosCriticalHandler:
        mov     al, 3
        iret
