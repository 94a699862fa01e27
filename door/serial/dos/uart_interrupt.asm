; The receive interrupt of the DOS serial kit (uart_serial_line.h): moves every byte the UART
; holds into the 1024-byte ring and acknowledges the interrupt at the 8259.
;
; Only this handler moves the ring's write position; only the kit's operations move the read
; position. Both are free-running 16-bit counters (1024 divides 65536), their difference the
; number of waiting bytes. A byte that finds the ring full is read from the UART and dropped,
; so the UART never stalls and the bytes already waiting survive.

        bits    16

        section .bss
        global  brellix_ring_bytes
        global  brellix_ring_write
        global  brellix_ring_read
        global  brellix_uart_base
brellix_ring_bytes:
        resb    1024
brellix_ring_write:
        resw    1
brellix_ring_read:
        resw    1
brellix_uart_base:
        resw    1

        section .text
        global  brellix_uart_interrupt

brellix_uart_interrupt:
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        mov     ax, cs                ; one segment: the ring lies in the code's segment
        mov     ds, ax
.next:
        mov     dx, [brellix_uart_base]
        add     dx, 5                 ; line status
        in      al, dx
        test    al, 1                 ; data ready?
        jz      .done
        sub     dx, 5                 ; receive buffer
        in      al, dx
        mov     bx, [brellix_ring_write]
        mov     cx, bx
        sub     cx, [brellix_ring_read]
        cmp     cx, 1024
        jae     .next                 ; full: the byte is lost
        and     bx, 1023
        mov     [brellix_ring_bytes + bx], al
        inc     word [brellix_ring_write]
        jmp     .next
.done:
        mov     al, 0x20              ; end of interrupt
        out     0x20, al
        pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        iret
