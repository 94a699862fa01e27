; ANSWER.COM: the BBS's part before it starts the door: sets COM1 (3F8h) to 8N1 at 57600 with
; DTR and RTS raised and interrupts off, tells DOSBox's modem to answer calls (ATS0=1), answers
; at once (ATA) when the modem says RING, and waits up to about 60 seconds for the carrier (DCD).
; Ends with status 0 once the caller is connected, 1 when no call came.

        cpu     386
        bits    16
        org     0x100

base    equ     0x3F8

        mov     dx, base + 1
        xor     al, al
        out     dx, al                ; no UART interrupts
        mov     dx, base + 3
        mov     al, 0x80
        out     dx, al
        mov     dx, base
        mov     al, 2                 ; 115200 / 2 = 57600
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, base + 3
        mov     al, 0x03              ; 8N1
        out     dx, al
        mov     dx, base + 4
        mov     al, 0x03              ; DTR, RTS
        out     dx, al

        mov     si, command
        call    Send
        xor     ax, ax
        mov     es, ax
        mov     bx, [es:0x046C]
.poll:
        mov     dx, base + 5          ; the modem's answers
        in      al, dx
        test    al, 1
        jz      .carrier
        mov     dx, base
        in      al, dx
        cmp     al, 'R'               ; RING: answer now rather than at the next ring
        jne     .carrier
        mov     si, answer
        call    Send
.carrier:
        mov     dx, base + 6
        in      al, dx
        test    al, 0x80
        jnz     .connected
        mov     ax, [es:0x046C]
        sub     ax, bx
        cmp     ax, 1100              ; about 60 seconds
        jb      .poll
        mov     ax, 0x4C01
        int     0x21
.connected:
        mov     ax, 0x4C00
        int     0x21

; Sends the text at SI up to its 0.
Send:
        lodsb
        or      al, al
        jz      .done
        mov     ah, al
        mov     dx, base + 5
.empty:
        in      al, dx
        test    al, 0x20
        jz      .empty
        mov     al, ah
        mov     dx, base
        out     dx, al
        jmp     Send
.done:
        ret

command:
        db      "ATE0S0=1", 13, 0
answer:
        db      "ATA", 13, 0
