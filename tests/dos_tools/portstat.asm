; PORTSTAT.COM: prints what the door must leave as it found it, one line:
; "0B=SSSS:OOOO 0C=SSSS:OOOO PIC=MM COM1=LL II MM DDDD" (the IRQ 3 and IRQ 4 vectors, the
; 8259's mask, and COM1's line control, interrupt enable, modem control and divisor). Reads
; nothing that changes the UART's state (never the receive buffer or the interrupt id).

        cpu     386
        bits    16
        org     0x100

base    equ     0x3F8

        mov     si, label0b
        call    PrintText
        mov     bx, 0x0B * 4
        call    PrintVector
        mov     si, label0c
        call    PrintText
        mov     bx, 0x0C * 4
        call    PrintVector
        mov     si, labelpic
        call    PrintText
        in      al, 0x21
        call    PrintByte
        mov     si, labelcom
        call    PrintText
        mov     dx, base + 3
        in      al, dx
        mov     ah, al
        call    PrintByte
        call    Space
        mov     dx, base + 1
        in      al, dx
        call    PrintByte
        call    Space
        mov     dx, base + 4
        in      al, dx
        call    PrintByte
        call    Space
        mov     dx, base + 3          ; the divisor, behind the latch bit
        mov     al, ah
        or      al, 0x80
        out     dx, al
        mov     dx, base + 1
        in      al, dx
        call    PrintByte
        mov     dx, base
        in      al, dx
        call    PrintByte
        mov     dx, base + 3
        mov     al, ah
        out     dx, al
        mov     ax, 0x4C00
        int     0x21

PrintVector:                          ; the vector at 0000:BX
        push    es
        xor     ax, ax
        mov     es, ax
        mov     ax, [es:bx + 2]
        call    PrintWord
        mov     dl, ':'
        call    PrintChar
        mov     ax, [es:bx]
        call    PrintWord
        pop     es
        ret

PrintWord:
        push    ax
        mov     al, ah
        call    PrintByte
        pop     ax
PrintByte:
        push    ax
        push    ax
        shr     al, 4
        call    Digit
        pop     ax
        and     al, 0x0F
        call    Digit
        pop     ax
        ret

Digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .print
        add     al, 'A' - '9' - 1
.print:
        mov     dl, al
PrintChar:
        push    ax
        mov     ah, 0x02
        int     0x21
        pop     ax
        ret

Space:
        mov     dl, ' '
        jmp     PrintChar

PrintText:
        lodsb
        or      al, al
        jz      .done
        mov     dl, al
        call    PrintChar
        jmp     PrintText
.done:
        ret

label0b:  db "0B=", 0
label0c:  db " 0C=", 0
labelpic: db " PIC=", 0
labelcom: db " COM1=", 0
